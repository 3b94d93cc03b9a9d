#include "platform/host_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::string read_host_text_file(const std::filesystem::path& file, const HostTextFileKind& kind) {
  auto cannot = [&](int error) {
    return HostTextFileError("cannot read the " + std::string(kind.name) + " " + file.string() + ": " +
                             std::strerror(error));
  };
  auto too_large = [&] {
    return HostTextFileError(file.string() + ": is larger than a " + kind.name + " may be (" +
                             std::to_string(kind.max_bytes) + " bytes)");
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw cannot(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw cannot(errno);
  if (S_ISDIR(st.st_mode)) throw HostTextFileError(file.string() + ": is a folder, not a " + kind.name);
  if (kind.regular_only && !S_ISREG(st.st_mode))
    throw HostTextFileError(file.string() + ": is no regular file, not a " + kind.name);
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kind.max_bytes) throw too_large();
  std::string text;
  char buf[65536];
  // A FIFO that no program has open for writing (named by mistake, or its writer not
  // started) is refused, as a profile is: read without blocking it ends at once, where
  // one with a writer has nothing yet. A pipe with a writer is read to its end as it comes.
  if (S_ISFIFO(st.st_mode)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) throw HostTextFileError(file.string() + ": is a FIFO that no program writes, not a " + kind.name);
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannot(errno);
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kind.max_bytes) throw too_large();  // grown since it was looked at, or a device
  }
  return text;
}

}  // namespace platform
