#pragma once
// Where the PC finds its own files: beside the running program, never through a path
// compiled in, so that a build tree and an installed copy each find their own.
#include <filesystem>

namespace platform::pc {

// The folder of the running program (from /proc/self/exe).
std::filesystem::path program_folder();

// The sample diskettes of the default machine: PREFIX/share/kelvo/diskettes beside an
// installed PREFIX/bin, else the build tree's diskettes beside its bin/.
std::filesystem::path sample_diskettes_folder();

}  // namespace platform::pc
