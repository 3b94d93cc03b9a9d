#pragma once
// What a PC leaves in the host while it runs (drive Z:'s kelvo-z-* folder, the
// kelvo-exec-* folder of a program taken out of an image, the launcher's
// /dev/shm/kelvo-UID-* object) carries a lock its process holds: a file
// .kelvo-owner in the folder, with the owner's pid and the shared objects it made,
// and the shared memory object itself, both locked with flock through a descriptor
// that dies with the process. After a kill -9 nothing removes them; the next start
// does, by the lock nobody holds any more (which a new process of the same pid does
// not hold either). Of folders, only what an owner file names is touched, and an empty
// Z: folder without one that no PC can still be making (one killed before it held the
// folder); of shared objects, every kelvo-UID-N of the user whose lock is free.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::pc::leftovers {

// The owner file, made in a folder this process made, locked for as long as the
// process runs or until release; false when it cannot be made.
bool hold_folder(const std::filesystem::path& folder);
void release_folder(const std::filesystem::path& folder);
// Removes a folder this process holds, its owner file last (a kill on the way leaves a
// folder still known as a gone PC's, or an empty one), and releases it.
void remove_folder(const std::filesystem::path& folder);

// Locks an open shared memory object as this process's own (the descriptor stays
// open) and names it in the owner files this process holds.
void hold_object(int fd, const std::string& host_path);

// Removes the kelvo-z-* and kelvo-exec-* folders in these places whose owners are gone,
// and the shared memory objects their owner files name: only the user's own, only with
// no lock held; and the user's empty ones without an owner file, a second old. A folder
// keeps its owner file while an object it names is too young to go. Then every
// /dev/shm/kelvo-UID-N of the user that nobody holds and is a second old, whatever
// TMPDIR the PC that made it had.
void remove_left_behind(const std::vector<std::filesystem::path>& places);

}  // namespace platform::pc::leftovers
