#pragma once
// A file that stands for a program of the PC itself, as a #! line names an
// interpreter: its first line is "KELVO-PC" and the program's name ("KELVO-PC kelv").
// The diskettes' INSTALL.EXE and KELV.EXE are such files; the host command that
// carries the installer and the launcher registers them under those names. The PC
// looks for the mark before it starts any file as a program.
#include <optional>
#include <string>
#include <string_view>

namespace platform::pc {

inline constexpr std::string_view pc_program_mark = "KELVO-PC ";

// The name the first bytes of a file give, when they carry the mark.
std::optional<std::string> pc_program_in(std::string_view head);
// The same for an open file (its descriptor, or the path when there is none).
std::optional<std::string> pc_program_named(int fd, const std::string& file);

}  // namespace platform::pc
