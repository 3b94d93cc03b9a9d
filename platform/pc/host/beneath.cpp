#include "platform/pc/host/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <vector>

namespace platform::pc {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// As many links as the kernel follows in one lookup.
constexpr int max_links = 40;

std::atomic<bool> kernel_lacks_openat2{false};

void prepend_components(std::deque<std::string>& todo, const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The target of the link fd names (an O_PATH descriptor of the link itself, or the
// link name in dir), or false with errno.
bool read_link(int dir, const char* name, std::string& target) {
  char buf[4096];
  const ssize_t n = ::readlinkat(dir, name, buf, sizeof buf);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == sizeof buf) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

// Follows a link's target from the folder holding it: an absolute target leads out.
bool follow(std::deque<std::string>& todo, const std::string& target, int& links) {
  if (++links > max_links) {
    errno = ELOOP;
    return false;
  }
  if (target.empty() || target[0] == '/') {
    errno = target.empty() ? ENOENT : EXDEV;
    return false;
  }
  prepend_components(todo, target);
  return true;
}

}  // namespace

int open_beneath_walk(int root_fd, const std::string& relative, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  // The folders walked through, the root first: ".." goes back one, never past the root.
  std::vector<UniqueFd> stack;
  stack.emplace_back(::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!stack.back().valid()) return -1;
  std::deque<std::string> todo;
  prepend_components(todo, relative);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (stack.size() == 1) {
        errno = EXDEV;
        return -1;
      }
      stack.pop_back();
      continue;
    }
    const int dir = stack.back().get();
    std::string target;
    if (todo.empty()) {
      if (flags & O_NOFOLLOW) return ::openat(dir, name.c_str(), flags, mode);
      UniqueFd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW, mode));
      if (!fd.valid()) {
        // A link gives ELOOP, or ENOTDIR where a folder is asked for.
        const int err = errno;
        struct stat st{};
        if ((err != ELOOP && err != ENOTDIR) || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode)) {
          errno = err;
          return -1;
        }
        if (!read_link(dir, name.c_str(), target)) return -1;
      } else {
        struct stat st{};
        if (!(flags & O_PATH) || (::fstat(fd.get(), &st) == 0 && !S_ISLNK(st.st_mode))) return fd.release();
        if (!read_link(fd.get(), "", target)) return -1;
      }
      if (!follow(todo, target, links)) return -1;
      continue;
    }
    UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (!read_link(fd.get(), "", target) || !follow(todo, target, links)) return -1;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    stack.push_back(std::move(fd));
  }
  // The path ended on a folder of the stack ("", "." or ".." last).
  return ::openat(stack.back().get(), ".", flags, mode);
}

namespace {

long call_openat2(int dir_fd, const char* path, int flags, mode_t mode) {
  struct open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;  // O_TMPFILE holds O_DIRECTORY
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}

// ENOSYS, or EPERM from a sandbox that forbids the call: then "." cannot be opened either.
bool openat2_refused(int root_fd) {
  const long fd = call_openat2(root_fd, ".", O_PATH, 0);
  if (fd >= 0) ::close(static_cast<int>(fd));
  return fd < 0 && (errno == ENOSYS || errno == EPERM);
}

}  // namespace

int open_beneath(int root_fd, const std::string& relative, int flags, mode_t mode) {
  if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) {
    const char* path = relative.empty() ? "." : relative.c_str();
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = call_openat2(root_fd, path, flags, mode);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename raced a ".." of the lookup; the kernel asks to look again.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno != ENOSYS && errno != EPERM) return -1;
      const int err = errno;
      if (!openat2_refused(root_fd)) {
        errno = err;
        return -1;
      }
      kernel_lacks_openat2.store(true, std::memory_order_relaxed);
      break;
    }
    if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) return -1;
  }
  return open_beneath_walk(root_fd, relative, flags, mode);
}

std::string host_path_of_fd(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf || buf[0] != '/') return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace platform::pc
