// The application of the launcher benchmark: each start counts itself in the file
// named by COUNT and leaves "NOOP.EXE|x" until CYCLES starts, then "$BYE$". With
// BARE set it only counts (the peer run starts it without a launcher).
#include <cstdlib>
#include <fstream>
#include <string>

#include "kelv/handoff.h"

int main(int argc, char** argv) {
  const char* count_file = std::getenv("COUNT");
  const int cycles = std::getenv("CYCLES") ? std::atoi(std::getenv("CYCLES")) : 10;
  int n = 0;
  if (count_file) {
    std::ifstream(count_file) >> n;
    std::ofstream(count_file) << n + 1;
  }
  if (std::getenv("BARE")) return 0;
  const char* env_tail = std::getenv("KELVO_TAIL");
  auto tail = kelv::handoff::parse_tail(env_tail ? env_tail : (argc > 1 ? argv[1] : ""));
  auto buffer = tail ? kelv::handoff::Buffer::open(*tail) : std::nullopt;
  if (!buffer) return 1;
  buffer->write_command(n + 1 >= cycles ? "$BYE$" : "C:\\KELV\\NOOP.EXE|x");
  return 0;
}
