#include "platform/pc/host/left_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform::pc::left_processes {
namespace {

constexpr const char* mark_name = "KELVO_RUN";
constexpr std::size_t largest_environment = 1 << 20;
constexpr auto grace = std::chrono::milliseconds(500);

// A descriptor that names one process for as long as it is open, so that a pid used
// again by a later process is never signalled; -1 where the kernel has none.
int open_process(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool signal_process(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
#else
  (void)pidfd;
  (void)sig;
  return false;
#endif
}

// The environment a process started with, each entry followed by a NUL; empty when it
// cannot be read (another user's, or gone).
std::string environment_of(int proc_fd, const char* pid_text) {
  const int fd = ::openat(proc_fd, (std::string(pid_text) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[16384];
  for (ssize_t n; text.size() < largest_environment && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

bool carries(const std::string& environment, const std::string& entry) {
  const std::string wanted = entry + '\0';
  if (environment.compare(0, wanted.size(), wanted) == 0) return true;
  return environment.find('\0' + wanted) != std::string::npos;
}

bool ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace

std::string mark_entry(const std::string& run_name) { return std::string(mark_name) + "=" + run_name; }

void end_marked(const std::string& run_name, uid_t user) {
  const std::string entry = mark_entry(run_name);
  const int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return;
  DIR* proc = ::fdopendir(proc_fd);
  if (!proc) {
    ::close(proc_fd);
    return;
  }
  std::vector<int> marked;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    struct stat st{};
    if (::fstatat(proc_fd, e->d_name, &st, 0) != 0 || st.st_uid != user) continue;
    // The process is held first and its environment read after: the mark found is
    // then the mark of the very process signalled.
    const int pidfd = open_process(static_cast<pid_t>(pid));
    if (pidfd < 0) continue;
    if (carries(environment_of(proc_fd, e->d_name), entry)) marked.push_back(pidfd);
    else ::close(pidfd);
  }
  ::closedir(proc);
  if (marked.empty()) return;
  for (int pidfd : marked) {
    signal_process(pidfd, SIGHUP);
    signal_process(pidfd, SIGTERM);
    signal_process(pidfd, SIGCONT);
  }
  const auto until = std::chrono::steady_clock::now() + grace;
  for (bool all_ended = false; !all_ended && std::chrono::steady_clock::now() < until;) {
    all_ended = true;
    for (int pidfd : marked) all_ended = all_ended && ended(pidfd);
    if (!all_ended) ::usleep(10000);
  }
  for (int pidfd : marked) {
    if (!ended(pidfd)) signal_process(pidfd, SIGKILL);
    ::close(pidfd);
  }
}

}  // namespace platform::pc::left_processes
