#pragma once
// The pseudo-terminal the PC's host children run in. It is opened at the first start
// and kept for every later one, each start setting it back to how it was first: a
// start then costs no more than the start of the program itself. The PC holds a
// handle of the slave, so the terminal never hangs up between two children.
#include <sys/types.h>
#include <termios.h>

#include <string>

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
  int spawn(const ChildRequest& request, pid_t& pid);
  int master() const { return master_; }
  // The master's handle as a place that stays valid once the terminal is opened.
  const int& master_handle() const { return master_; }

 private:
  void open_once();
  int master_ = -1, slave_ = -1;
  std::string slave_name_;
  termios first_modes_{};
};

}  // namespace platform::pc
