#pragma once
#include <filesystem>
#include <string>

namespace bench {

// LHA.EXE extracting an archive of small members into an empty folder, against
// liblhasa's own reader extracting the same archive; both as whole processes.
int bench_lha(int members);
// One extraction of root/a/ARCHIVE into C:\OUT in a process of its own.
int lha_once(const std::filesystem::path& root, const std::string& archive, bool wait_pending = false);

}  // namespace bench
