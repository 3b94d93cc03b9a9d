// A stand-in application for the launcher's tests. Each start appends
// "app <n> tail=<tail>" to the file named by LOG and writes line n of the file named
// by PLAN into the hand-off buffer ("KEEP": writes nothing; "\0" stands for a NUL).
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
  if (command == "KEEP") return 0;
  for (std::size_t at; (at = command.find("\\0")) != std::string::npos;) command.replace(at, 2, std::string(1, '\0'));
  buffer->write_command(command);
  return 0;
}
