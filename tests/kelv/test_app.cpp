// A stand-in application for the launcher's tests. Each start appends
// "app <n> tail=<tail>" to the file named by LOG and writes line n of the file named
// by PLAN into the hand-off buffer ("KEEP": writes nothing; "\0" stands for a NUL;
// "TRUNCATE n" cuts the launcher's shared memory object to n bytes and logs the size
// it then has; "SMASH command" writes the command and overwrites the guard after the buffer).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  for (std::size_t at; (at = command.find("\\0")) != std::string::npos;) command.replace(at, 2, std::string(1, '\0'));
  buffer->write_command(command);
  return 0;
}
