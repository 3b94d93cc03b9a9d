#pragma once
// What the PC leaves in the host, undone on every ending of the process: the process
// groups of its running children, what they left running outside them, the shared
// memory objects and folders it made.
// Normal endings undo them through the owners' destructors; every signal whose
// default ends the process (TERM, HUP, QUIT, USR1, PIPE, ALRM, the real-time ones,
// crashes ...; INT while nobody else takes it) undoes them in a
// handler that runs on a stack of its own, then let the signal end the process as it
// would have. Everything here is safe to call from that handler.
#include <sys/types.h>

namespace platform::pc::endings {

// Installs the signal handlers once per process. A handler already in place is kept:
// for a fault it is called after the clean-up; for any other signal it is called first
// and decides, so that a signal it takes and returns from (a timer's alarm) ends
// nothing, and one it asks the default action for (the terminal console's, which
// restores the terminal) is cleaned up after before the process ends.
void install_signal_handlers();

// A child's process group, ended on an ending of the PC while it is registered.
void register_child_group(pid_t group);
void unregister_child_group(pid_t group);

// A host path the PC made: a file, or a folder removed with what it holds.
void register_made_path(const char* path);
void unregister_made_path(const char* path);

// Ends every process of a group: TERM and HUP, a short grace, then KILL. Those of
// its processes that are our children (its leader, ones adopted) are reaped.
void end_process_group(pid_t group);

// What children left running outside their groups (a daemon in a session of its own)
// is adopted by the PC when its parent ends. These reap the adopted that have ended,
// and end all of them; the second runs on every ending of the PC. The first tells
// whether this process has any child left (running, or ended and not reaped).
bool reap_adopted_processes();
void end_adopted_processes();

}  // namespace platform::pc::endings
