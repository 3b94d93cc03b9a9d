#pragma once
// The pseudo-terminal a host child runs in. When a child leaves something running
// outside its group (a daemon in a session of its own), the terminal is closed as the
// child ends, so that it can no longer write on the PC's screen, and the next child
// gets a new one; otherwise it is kept for the next child, set back to how it was
// first (a start then costs no more than the program's own). The PC holds a handle
// of the slave, so that the terminal does not hang up before the PC has read what
// the child wrote last.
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
  // child before, the first modes and size. Throws DosError 08h when no
  // terminal can be had; gives the errno of a start that failed, or 0, and the
  // child's pid. exec_fd, when not -1, is the program's file open: the child starts
  // from it. The child is killed when the thread that started it ends (the PC's
  // thread waits for it), the PC killed by SIGKILL included.
  int spawn(const ChildRequest& request, int exec_fd, pid_t& pid);
  // Closes the terminal: whatever still holds its slave writes into nothing.
  void close_terminal();
  // The master's handle as a place that stays valid (-1 while no terminal is open).
  const int& master_handle() const { return master_; }

 private:
  void open_terminal();
  struct StartBy {
    int exec_fd, folder_fd;  // -1: the program's path, the folder's path
    const char* folder;
  };
  int start_child(char* const* argv, char* const* envp, StartBy by, pid_t& pid);
  int master_ = -1, slave_ = -1;
  termios first_modes_{};
  bool dispositions_known_ = false;
  std::vector<int> reset_rt_;  // real-time signals a child gets back at their default
};

}  // namespace platform::pc
