#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// copy_file_set of a diskette's files (four large ones, megabytes in all, and the rest
// small) into an empty folder, against cp of the same files; both as whole processes.
int bench_copy(const std::vector<int>& file_counts, int megabytes);
// One copy of the named files of root/a (all of them when none is named) into root/c
// in a process of its own: prints its peak memory in KB. The benchmark names them, as
// it names them to cp, so that neither side reads the folder for its list.
int copy_once(const std::filesystem::path& root, std::vector<std::string> names);
// The benchmark's set of files made in root/a (and root/c, root/cp left empty), kept
// for tracing both sides by hand: bench copy-once ROOT, and cp ROOT/a/* ROOT/cp.
int make_copy_set(const std::filesystem::path& root, int files, int megabytes);

}  // namespace bench
