#include "platform/console/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include "platform/cp437.h"

namespace platform::console {
namespace {

// DOS colour numbers in ANSI order.
constexpr std::array<short, 8> ansi_of_dos = {0, 4, 2, 6, 1, 5, 3, 7};

volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_interrupted = 0;
bool g_curses_on = false;

void restore_terminal() {
  if (g_curses_on) {
    g_curses_on = false;
    endwin();
  }
}

void on_fatal_signal(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_winch(int) { g_resized = 1; }
void on_interrupt(int) { g_interrupted = 1; }

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string sgr_of(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string(fg >= 8 ? 90 + ansi_of_dos[static_cast<std::size_t>(fg - 8)] : 30 + ansi_of_dos[static_cast<std::size_t>(fg)]);
  s += ";" + std::to_string(40 + ansi_of_dos[static_cast<std::size_t>(bg)]);
  if (attr & 0x80) s += ";5";
  return s + "m";
}

}  // namespace

TerminalConsole::TerminalConsole() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the PC's screen needs a terminal on standard input and output");
  std::setlocale(LC_ALL, "");
  if (!newterm(nullptr, stdout, stdin)) throw std::runtime_error("cannot start the terminal (is TERM set?)");
  g_curses_on = true;
  active_ = true;
  std::atexit(restore_terminal);
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT}) std::signal(sig, on_fatal_signal);
  std::signal(SIGWINCH, on_winch);
  std::signal(SIGINT, on_interrupt);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the key decoder reads the bytes itself
  intrflush(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    const int colours = sixteen_colours_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < colours; ++fg) {
        short pair = static_cast<short>(((bg * colours) + fg) ^ 7);
        if (pair == 0) continue;
        short f = static_cast<short>(ansi_of_dos[static_cast<std::size_t>(fg & 7)] + (fg >= 8 ? 8 : 0));
        init_pair(pair, f, ansi_of_dos[static_cast<std::size_t>(bg)]);
      }
  }
  curs_set(1);
}

TerminalConsole::~TerminalConsole() {
  if (active_) restore_terminal();
}

short TerminalConsole::pair_of(uint8_t attr) const {
  const int colours = sixteen_colours_ ? 16 : 8;
  int fg = attr & 0x0F;
  if (!sixteen_colours_) fg &= 7;
  int bg = (attr >> 4) & 0x07;
  return static_cast<short>(((bg * colours) + fg) ^ 7);
}

bool TerminalConsole::fits() const { return LINES >= screen_rows && COLS >= screen_cols; }

void TerminalConsole::show_too_small() {
  erase();
  std::string msg = "This terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                    "; the PC's screen needs at least 80 columns and 25 rows. Please enlarge it.";
  mvaddnstr(0, 0, msg.c_str(), COLS > 0 ? COLS * (LINES > 0 ? LINES : 1) : 0);
  refresh();
  drawn_valid_ = false;
}

void TerminalConsole::draw_cell(int row, int col, Cell cell) {
  wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode[cell.ch]), 0};
  attr_t attrs = A_NORMAL;
  if (!sixteen_colours_ && (cell.attr & 0x08)) attrs |= A_BOLD;
  if (cell.attr & 0x80) attrs |= A_BLINK;
  cchar_t cc;
  setcchar(&cc, text, attrs, pair_of(cell.attr), nullptr);
  mvadd_wch(row, col, &cc);  // the bottom-right cell reports ERR but is drawn
}

void TerminalConsole::present(const Video& screen) {
  if (!active_) return;
  if (g_resized) {
    g_resized = 0;
    struct winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
    clearok(stdscr, TRUE);
    drawn_valid_ = false;
  }
  if (!fits()) {
    show_too_small();
    return;
  }
  if (!drawn_valid_) erase();
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) {
      Cell cell = screen.cell(r, c);
      auto& old = drawn_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (drawn_valid_ && old == cell) continue;
      draw_cell(r, c, cell);
      old = cell;
    }
  drawn_valid_ = true;
  CursorPos cur = screen.cursor();
  move(cur.row, cur.col);
  refresh();
}

std::vector<Event> TerminalConsole::poll(int timeout_ms) {
  const int64_t start = now_ms();
  for (;;) {
    std::vector<Event> events;
    if (g_interrupted) {
      g_interrupted = 0;
      events.push_back(Event{EventKind::ctrl_break, {}});
    }
    auto expired = decoder_.expire(now_ms());
    events.insert(events.end(), expired.begin(), expired.end());
    if (!events.empty()) return events;

    const int64_t now = now_ms();
    int64_t wait = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    if (auto deadline = decoder_.deadline()) {
      int64_t until = std::max<int64_t>(0, *deadline - now);
      wait = wait < 0 ? until : std::min(wait, until);
    }
    struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(wait));
    if (ready > 0) {
      char buf[256];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0) throw std::runtime_error("the terminal closed its input");
      if (n > 0) {
        auto decoded = decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now_ms());
        if (!decoded.empty()) return decoded;
      }
    } else if (timeout_ms >= 0 && now_ms() - start >= timeout_ms) {
      return decoder_.expire(now_ms());
    }
  }
}

void TerminalConsole::beep() {
  if (active_) ::beep();
}

void TerminalConsole::shutdown(const Video& screen) {
  if (!active_) return;
  present(screen);
  restore_terminal();
  active_ = false;
  // Draw the last screen once more as plain terminal output, so that it stays
  // visible after the program ends whatever the terminal does with its screens.
  std::string out = "\x1b[H\x1b[2J";
  for (int r = 0; r < screen_rows; ++r) {
    uint8_t last_attr = 0;
    bool first = true;
    for (int c = 0; c < screen_cols; ++c) {
      Cell cell = screen.cell(r, c);
      if (first || cell.attr != last_attr) out += sgr_of(cell.attr);
      first = false;
      last_attr = cell.attr;
      out += cp437_to_utf8(cell.ch);
    }
    out += "\x1b[0m";
    if (r + 1 < screen_rows) out += "\r\n";
  }
  CursorPos cur = screen.cursor();
  out += "\x1b[" + std::to_string(cur.row + 1) + ";" + std::to_string(cur.col + 1) + "H";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform::console
