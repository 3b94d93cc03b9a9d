#pragma once
// What a PC's children leave running outside its process tree (a daemon in a session
// of its own) is ended with the PC on every ending it sees. A kill -9 it cannot see:
// such a daemon is then adopted by the host and runs on. So every child carries the
// mark of its PC's run in its environment, which what it starts inherits, and the next
// start ends the processes carrying the mark of a run whose owner is gone. A process
// that clears its environment before it starts is not found.
#include <string>
#include <sys/types.h>

namespace platform::pc::left_processes {

// The environment entry a child of this run carries: NAME=the run's own name.
std::string mark_entry(const std::string& run_name);

// Ends the user's processes whose environment holds the mark of that run: a hang-up
// and TERM, a short grace, then KILL. This process is never one of them.
void end_marked(const std::string& run_name, uid_t user);

}  // namespace platform::pc::left_processes
