#pragma once
#include <filesystem>
#include <vector>

namespace bench {

// copy_file_set of a diskette's files (four large ones, megabytes in all, and the rest
// small) into an empty folder, against cp of the same files; both as whole processes.
int bench_copy(const std::vector<int>& file_counts, int megabytes);
// One copy of root/a's files into root/c in a process of its own: prints its peak
// memory in KB.
int copy_once(const std::filesystem::path& root);

}  // namespace bench
