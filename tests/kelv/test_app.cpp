// A stand-in application for the launcher's tests. Each start appends
// "app <n> tail=<tail>" to the file named by LOG and writes line n of the file named
// by PLAN into the hand-off buffer ("KEEP": writes nothing; "\0" stands for a NUL;
// "SEGV" or "SEGV:command": writes nothing or the command, then dies by SIGSEGV).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kelv/handoff.h"

int main(int argc, char** argv) {
  const char* log = std::getenv("LOG");
  const char* plan = std::getenv("PLAN");
  const char* env_tail = std::getenv("KELVO_TAIL");
  const std::string tail = env_tail ? env_tail : (argc > 1 ? argv[1] : "");
  if (!log || !plan) return 1;
  std::vector<std::string> lines;
  std::ifstream in(plan);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int n = 0;
  {
    std::ifstream count(log);
    for (std::string line; std::getline(count, line);)
      if (line.rfind("app ", 0) == 0) ++n;
  }
  std::ofstream(log, std::ios::app) << "app " << n << " tail=" << tail << "\n";
  auto parsed = kelv::handoff::parse_tail(tail);
  auto buffer = parsed ? kelv::handoff::Buffer::open(*parsed) : std::nullopt;
  if (!buffer) return 2;
  std::printf("application screen %d\r\n", n);
  std::string command = n < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(n)] : "$BYE$";
  const bool crash = command.rfind("SEGV", 0) == 0;
  if (crash) command = command.size() > 5 ? command.substr(5) : std::string();
  std::string bytes;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const bool nul = command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '0';
    bytes += nul ? '\0' : command[i];
    if (nul) ++i;
  }
  command = bytes;
  if (command != "KEEP" && !(crash && command.empty())) buffer->write_command(command);
  if (crash) {
    std::fflush(stdout);
    std::signal(SIGSEGV, SIG_DFL);  // past a sanitizer's handler
    std::raise(SIGSEGV);
  }
  return 0;
}
