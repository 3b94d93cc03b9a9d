#pragma once
// Opening host paths beneath a folder's descriptor so that nothing resolves outside
// it: no "..", no absolute or magic link, and no rename racing the lookup leads out.
// The kernel's openat2 (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) does it where it is
// there; elsewhere a walk opens every component with O_NOFOLLOW and follows links
// itself, never above the folder it started from.
#include <sys/types.h>

#include <string>

namespace platform::pc {

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// openat(root_fd, relative, flags, mode) with every step of the lookup beneath root_fd;
// O_CLOEXEC is always added. "" names root_fd's folder itself. -1 with errno as open(2)
// sets it, EXDEV when the path (or a link on it) leads out, ELOOP for link loops.
int open_beneath(int root_fd, const std::string& relative, int flags, mode_t mode = 0);

// The walk alone, the stand-in where the kernel has no openat2 (tests call it directly).
int open_beneath_walk(int root_fd, const std::string& relative, int flags, mode_t mode = 0);

// The host path a descriptor stands for now (from /proc/self/fd), or "" when unknown.
std::string host_path_of_fd(int fd);

}  // namespace platform::pc
