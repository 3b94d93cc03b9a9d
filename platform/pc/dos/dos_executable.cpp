/*
 * Tells an x86 DOS program from other files by its first four bytes, and falls back on the name's
 * ending where they settle nothing.
 */
#include "platform/pc/dos/dos_executable.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace platform::pc {

bool looks_like_dos_program(std::string_view head, std::string_view file_name) {
  if (head.substr(0, 2) == "MZ" || head.substr(0, 2) == "ZM") return true;
  if (head.empty() || head.substr(0, 4) == "\x7f" "ELF" || head.substr(0, 2) == "#!") return false;
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = dos_upper(file_name.substr(dot));
  return ext == ".COM" || ext == ".EXE";  // DOS loads an .EXE without the mark as a .COM
}

bool is_dos_executable(int fd, const std::string& file) {
  int own = -1;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  if (fd < 0) fd = own = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  // pread leaves the caller's file position where it was; a file shorter than four bytes gives a
  // shorter view, not padding.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (own >= 0) ::close(own);
  if (n <= 0) return false;
  const std::size_t slash = file.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1);
  return looks_like_dos_program(std::string_view(head, static_cast<std::size_t>(n)), name);
}

}  // namespace platform::pc
