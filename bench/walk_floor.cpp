// The floor of a directory walk (the kernel's records are glibc's dirent64): each folder opened beside its parent's descriptor,
// its entries read with getdents64 and the folder closed, nothing else (no stat: the
// listing's d_type tells folders apart). Prints the folders found below the root.
// walk_floor ROOT
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

long walk(int fd) {
  std::vector<std::string> folders;
  alignas(8) static char buffer[64 * 1024];  // read out before any child is entered
  for (long n; (n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      at += e->d_reclen;
      if (e->d_type != DT_DIR || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      folders.emplace_back(e->d_name);
    }
  }
  long found = static_cast<long>(folders.size());
  for (const auto& name : folders) {
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    found += walk(child);
  }
  ::close(fd);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_floor ROOT\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%ld\n", walk(fd));
  return 0;
}
