#pragma once
// x86 DOS programs among the files the PC may start: files copied from real diskettes
// hold x86 machine code, which the PC's CPU runs. An .EXE starts with the mark MZ (or
// ZM); a .COM has no mark at all, and DOS loads an .EXE without the mark as a .COM, so
// any .COM or .EXE that is neither an ELF binary nor a #! script is taken to be one.
#include <string>
#include <string_view>

namespace platform::pc {

// From the first bytes of the file and its name.
bool looks_like_dos_program(std::string_view head, std::string_view file_name);
// The same for an open file (its descriptor, or the path when there is none).
bool is_dos_executable(int fd, const std::string& file);

}  // namespace platform::pc
