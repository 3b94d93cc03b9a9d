#include "platform/pc/children/child_pty.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/pc/children/child_terminal.h"
#include "platform/pc/screen/text_screen.h"

namespace platform::pc {

ChildPty::~ChildPty() { close_terminal(); }

void ChildPty::close_terminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

void ChildPty::open_terminal() {
  close_terminal();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    throw DosError(dos_code::not_enough_memory);
  }
  // The slave from the master itself: no name to look up, none to be swapped.
  const int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0 || ::tcgetattr(slave, &first_modes_) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master);
    throw DosError(dos_code::not_enough_memory);
  }
  master_ = master;
  slave_ = slave;
}

int ChildPty::spawn(const ChildRequest& request, int exec_fd, pid_t& pid) {
  if (master_ < 0) {
    open_terminal();
  } else {
    // What the child before left must not reach this one: keys it did not read, modes it set.
    ::tcflush(slave_, TCIFLUSH);
    termios modes{};
    if (::tcgetattr(slave_, &modes) != 0 || std::memcmp(&modes, &first_modes_, sizeof modes) != 0)
      ::tcsetattr(slave_, TCSANOW, &first_modes_);
  }
  struct winsize size{static_cast<unsigned short>(screen_rows), static_cast<unsigned short>(screen_cols), 0, 0};
  ::ioctl(master_, TIOCSWINSZ, &size);
  // execve takes the strings as they are (it does not write them): no copies.
  std::vector<char*> argv, envp;
  argv.reserve(request.args.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  envp.reserve(request.environment.size() + 1);
  for (const auto& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  return start_child(argv.data(), envp.data(), {exec_fd, request.folder_fd, request.working_folder.c_str()}, pid);
}

// The child's side runs on the parent's memory until it execs (vfork): it only makes
// system calls. Every signal stays blocked until the handlers it could run are gone.
int ChildPty::start_child(char* const* argv, char* const* envp, StartBy by, pid_t& pid) {
  if (!dispositions_known_) {
    // Real-time signals are set at start-up if at all: those not at their default then
    // are put back for every child (the standard ones always are).
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
      struct sigaction before{};
      if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_DFL) reset_rt_.push_back(sig);
    }
    dispositions_known_ = true;
  }
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const int slave = slave_;
  const pid_t parent = ::getpid();
  const int* rt = reset_rt_.data();
  const std::size_t rt_count = reset_rt_.size();
  volatile int start_error = 0;
  pid = ::vfork();
  if (pid == 0) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < SIGRTMIN; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    for (std::size_t i = 0; i < rt_count; ++i) ::sigaction(rt[i], &dfl, nullptr);
    int exec_fd = by.exec_fd;
    if ((by.folder_fd >= 0 ? ::fchdir(by.folder_fd) : ::chdir(by.folder)) != 0 ||
        (exec_fd >= 0 && exec_fd <= 2 && (exec_fd = ::fcntl(exec_fd, F_DUPFD_CLOEXEC, 3)) < 0)) {
      start_error = errno;
      ::_exit(127);
    }
    // Killed when the PC goes, however it goes; a PC gone already is seen by the parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
      start_error = errno;
      ::_exit(127);
    }
    if (::getppid() != parent) ::_exit(127);
    // In the new session the slave becomes the controlling terminal.
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 ||
        ::dup2(slave, 2) < 0) {
      start_error = errno;
      ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (exec_fd >= 0)
      ::syscall(SYS_execveat, exec_fd, "", argv, envp, AT_EMPTY_PATH);
    else
      ::execve(argv[0], argv, envp);
    start_error = errno;
    ::_exit(127);
  }
  const int error = pid < 0 ? errno : start_error;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (error && pid > 0) ::waitpid(pid, nullptr, 0);
  if (error) pid = -1;
  return error;
}

}  // namespace platform::pc
