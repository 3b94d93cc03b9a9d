// GANTREX.EXE of the sample diskettes: a small application on the hand-off client
// that shows the status digit it was started with and lets the user try every kind
// of command the launcher carries out.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelv/handoff.h"

namespace {

const char* status_meaning(char digit) {
  switch (digit) {
    case '0': return "first start: no command has been carried out yet";
    case '1': return "the program or batch file ran and has ended";
    case '2': return "the command could not start: too little memory";
    case '3': return "the command could not start (it was not found, say)";
    case '4': return "the program with an argument text ran and has ended";
    default: return "unknown";
  }
}

char read_key() {
  termios saved{};
  const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    // Ctrl-C comes in as a key (03h) rather than as an interrupt that ends the program.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char c = 0;
  if (::read(STDIN_FILENO, &c, 1) != 1 || c == 0x03) c = '5';  // end of input and Ctrl-C quit
  if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env_tail = std::getenv("KELVO_TAIL");
  const std::string tail = env_tail ? env_tail : (argc > 1 ? argv[1] : "");
  auto parsed = kelv::handoff::parse_tail(tail);
  if (!parsed) {
    std::printf("GANTREX: start Kelvo with KELV.\r\n");
    return 1;
  }
  auto buffer = kelv::handoff::Buffer::open(*parsed);
  if (!buffer) {
    std::printf("GANTREX: the launcher's hand-off buffer cannot be reached.\r\n");
    return 1;
  }
  // An application that ended without a command would be taken by the launcher for
  // one that cannot run: an interrupt between two reads of the keyboard is ignored too.
  std::signal(SIGINT, SIG_IGN);
  std::printf("\033[2J\033[H");
  std::printf("  KELVO  (demo application)                               home %s\r\n\r\n", parsed->home.c_str());
  std::printf("  Started with status %c: %s.\r\n\r\n", parsed->status, status_meaning(parsed->status));
  std::printf("  1  Run a batch file that prints text      (the launcher pauses)\r\n");
  std::printf("  2  Run a program with an argument text    (no pause)\r\n");
  std::printf("  3  Run a batch file that clears the screen (no pause)\r\n");
  std::printf("  4  Run a program that is not there        (status 3)\r\n");
  std::printf("  5  Quit Kelvo\r\n\r\n  Your choice: ");
  std::fflush(stdout);
  for (;;) {
    const char c = read_key();
    std::string command;
    switch (c) {
      case '1': command = parsed->home + "SHOWTEXT.BAT"; break;
      case '2': command = parsed->home + "ECHOARGS.EXE|hello from Kelvo"; break;
      case '3': command = parsed->home + "BLANK.BAT"; break;
      case '4': command = parsed->home + "NOSUCH.EXE"; break;
      case '5': command = "$BYE$"; break;
      default: continue;
    }
    std::printf("%c\r\n", c);
    buffer->write_command(command);
    return 0;
  }
}
