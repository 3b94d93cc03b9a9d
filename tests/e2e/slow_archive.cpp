// Writes an LHA archive whose extraction takes a while: a small member, then a large
// one, so that a test can look at the screen while LHA still works.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/lzh_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: slow_archive OUT.LZH MEGABYTES\n");
    return 2;
  }
  const std::size_t megabytes = std::strtoul(argv[2], nullptr, 10);
  const std::string archive = test_support::lzh_archive(
      {{"FIRST.TXT", "the first member\r\n"}, {"BIG.DAT", std::string(megabytes << 20, '\0')}});
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(archive.data(), 1, archive.size(), out) != archive.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
