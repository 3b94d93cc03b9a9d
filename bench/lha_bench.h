#pragma once
#include <filesystem>
#include <string>

namespace bench {

// LHA.EXE extracting an archive of small members into an empty folder, and the
// installer's extraction screen unpacking it, each against liblhasa's own reader
// extracting the same archives; all as whole processes.
int bench_lha(int members);
// One extraction of root/a/ARCHIVE into C:\OUT in a process of its own.
int lha_once(const std::filesystem::path& root, const std::string& archive, bool wait_pending = false);
// The console the extraction screen is presented to: a key script's with no terminal
// (its next line a key, or a wait), or the terminal the process runs on.
enum class ScreenConsole { script, script_waiting, terminal };
// The installer's extraction screen unpacking the three archives of the diskette
// folder root/DISKETTE into C:\KELV, in a process of its own; 0 when GANTREX.EXE came.
int lha_screen_once(const std::filesystem::path& root, const std::string& diskette, ScreenConsole console);

}  // namespace bench
