/*
 * Runs a host program on a pseudo-terminal that is opened on first use and then reused. Each start
 * goes through open_once, which fills the two handles, the slave's name and its first modes; spawn
 * then restores those modes and launches the program. The child opens the slave by name for
 * itself, while the handles held here close on its exec.
 */
#include "platform/pc/child_pty.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/pc/child_terminal.h"
#include "platform/pc/text_screen.h"

namespace platform::pc {

ChildPty::~ChildPty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void ChildPty::open_once() {
  // master_ marks the terminal as open and is set only after every step has succeeded, so a failed
  // try leaves it at -1 and the next start tries again.
  if (master_ >= 0) return;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) ::close(master);
    throw DosError(dos_code::not_enough_memory);
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0 || ::tcgetattr(slave, &first_modes_) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master);
    throw DosError(dos_code::not_enough_memory);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  slave_ = slave;
  slave_name_ = name;
}

int ChildPty::spawn(const ChildRequest& request, pid_t& pid) {
  open_once();
  // What the child before left must not reach this one: keys it did not read, modes it set.
  ::tcflush(slave_, TCIFLUSH);
  termios modes{};
  if (::tcgetattr(slave_, &modes) != 0 || std::memcmp(&modes, &first_modes_, sizeof modes) != 0)
    ::tcsetattr(slave_, TCSANOW, &first_modes_);
  struct winsize size{static_cast<unsigned short>(screen_rows), static_cast<unsigned short>(screen_cols), 0, 0};
  ::ioctl(master_, TIOCSWINSZ, &size);

  // Both string vectors must be complete before pointers into them are taken: growing one later
  // could move its strings.
  std::vector<std::string> argv_text = {request.program.string()};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = request.environment;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask would otherwise survive the exec into the child.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the new session without O_NOCTTY, the slave becomes the controlling terminal.
  posix_spawn_file_actions_addopen(&actions, 0, slave_name_.c_str(), O_RDWR, 0);
  // The actions run in the order added, so handle 0 is already the slave when it is copied to 1
  // and 2.
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_addchdir_np(&actions, request.working_folder.c_str());
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error and leaves pid unspecified on failure.
  if (error) pid = -1;
  return error;
}

}  // namespace platform::pc
