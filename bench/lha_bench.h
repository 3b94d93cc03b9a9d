#pragma once
#include <filesystem>

namespace bench {

// LHA.EXE extracting an archive of small members into an empty folder, against
// liblhasa's own reader extracting the same archive; both as whole processes.
int bench_lha(int members);
// One extraction of root/a/BENCH.LZH into C:\OUT in a process of its own.
int lha_once(const std::filesystem::path& root);

}  // namespace bench
