// The floor of a copy that keeps the steps ours keeps on purpose: each source opened
// and its stamps read, an unnamed file (O_TMPFILE) made in the destination folder,
// the bytes moved by the kernel (copy_file_range), the stamps set, and the whole file
// linked into its name by its descriptor (as the PC links it). Nothing else.
// copy_floor DEST_DIR SOURCE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// As the PC names its unnamed files: by the descriptor itself where the kernel lets
// the file's opener (Linux 6.10, or a holder of CAP_DAC_READ_SEARCH), else through
// /proc/self/fd, and then always so.
int link_by_descriptor(int fd, int dest, const std::string& name) {
  static bool by_descriptor = true;
  if (by_descriptor) {
    if (::linkat(fd, "", dest, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, unnamed.c_str(), dest, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
  by_descriptor = false;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: copy_floor DEST_DIR SOURCE...\n");
    return 2;
  }
  const int dest = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dest < 0) {
    std::perror(argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string source = argv[i];
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (in < 0 || ::fstat(in, &st) != 0) {
      std::perror(source.c_str());
      return 1;
    }
    const int out = ::openat(dest, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (out < 0) {
      std::perror("O_TMPFILE");
      return 1;
    }
    for (off_t left = st.st_size; left > 0;) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
      if (n <= 0) {
        std::perror("copy_file_range");
        return 1;
      }
      left -= n;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const std::string name = source.substr(source.rfind('/') + 1);
    if (::futimens(out, times) != 0 || link_by_descriptor(out, dest, name) != 0) {
      std::perror(name.c_str());
      return 1;
    }
    ::close(out);
    ::close(in);
  }
  return 0;
}
