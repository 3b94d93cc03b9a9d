#pragma once
// The pseudo-terminal the PC's host children run in. It is opened at the first start
// and kept for every later one, each start setting it back to how it was first: a
// start then costs no more than the start of the program itself. The PC holds a
// handle of the slave, so the terminal never hangs up between two children.
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace platform::pc {

struct ChildRequest;

class ChildPty {
 public:
  ChildPty() = default;
  ~ChildPty();
  ChildPty(const ChildPty&) = delete;
  ChildPty& operator=(const ChildPty&) = delete;

  // Starts the program in a session of its own with the slave as its controlling
  // terminal and standard handles; the terminal is as new for it: no keys left by the
  // child before, the first modes and size. Throws DosError 08h when no terminal can
  // be had; gives the errno of a start that failed, or 0, and the child's pid.
  // exec_fd, when not -1, is the program's file open: the child starts from it.
  int spawn(const ChildRequest& request, int exec_fd, pid_t& pid);
  // The master's handle as a place that stays valid once the terminal is opened.
  const int& master_handle() const { return master_; }

 private:
  void open_once();
  struct StartBy {
    int exec_fd, folder_fd;  // -1: the program's path, the folder's path
    const char* folder;
  };
  int start_child(char* const* argv, char* const* envp, StartBy by, pid_t& pid);
  int master_ = -1, slave_ = -1;
  std::string slave_name_;
  termios first_modes_{};
  bool dispositions_known_ = false;
  std::vector<int> reset_rt_;  // real-time signals a child gets back at their default
};

}  // namespace platform::pc
