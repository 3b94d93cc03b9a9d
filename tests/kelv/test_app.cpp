// A stand-in application for the launcher's tests. Each start appends
// "app <n> tail=<tail>" to the file named by LOG and writes line n of the file named
// by PLAN into the hand-off buffer ("KEEP": writes nothing; "\0" stands for a NUL;
// "SEGV" or "SEGV:command": writes nothing or the command, then dies by SIGSEGV;
// "TRUNCATE n" cuts the launcher's shared memory object to n bytes and logs the size
// it then has; "SMASH command" writes the command and overwrites the guard after the buffer).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (command.rfind("TRUNCATE ", 0) == 0 || command.rfind("SMASH ", 0) == 0) {
    const int fd = shm_open(kelv::handoff::segment_name(parsed->segment).c_str(), O_RDWR, 0);
    struct stat st {};
    if (command[0] == 'T') {
      if (fd < 0 || ftruncate(fd, std::stol(command.substr(9))) != 0 || fstat(fd, &st) != 0) return 3;
      std::ofstream(log, std::ios::app) << "truncated to " << st.st_size << "\n";
    } else {
      buffer->write_command(command.substr(6));
      if (fd < 0 || pwrite(fd, "x", 1, parsed->offset + 80) != 1) return 3;
    }
    return 0;
  }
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
