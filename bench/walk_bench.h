#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Every tree shape at every size, walk and find alternately; non-zero when a walk
// found other folders than the tree holds.
int bench_walk(const std::vector<int>& sizes);
// One walk and save of root/folder as drive D:, in a process of its own so its
// memory is its own: prints seconds, folders, distinct paths (told apart only when
// check, else the folders again), line bytes, peak memory KB.
int walk_once(const std::filesystem::path& root, const std::string& folder, bool check);

}  // namespace bench
