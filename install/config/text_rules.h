#pragma once
// The AUTOEXEC.BAT and CONFIG.SYS rewrites as functions of text: the reading and
// writing conventions, the normalised line, the keyword scan and the line rewrite.
// File I/O stays at the edges.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace install::config {

enum class Keyword { path = 1, files = 2, buffers = 3 };
enum class RewriteMode { path = 1, settings = 2 };

// Code page 437 upper case: a-z and the accented letters that have a capital.
std::string cp437_upper(std::string_view text);
// Upper case, leading blanks (20h only) removed.
std::string normalise(std::string_view line);

// Lines by the reading conventions: LF ends a line, every CR is dropped, a last line
// without LF is a line, Ctrl-Z is an ordinary byte.
std::vector<std::string> read_lines(std::string_view bytes);
// Text by the writing conventions: a CR is written as a blank, an LF as CR LF.
std::string encode_text(std::string_view text);

// Scans lines from `from` on; true at the first normalised line starting with the keyword.
bool scan_for_keyword(const std::vector<std::string>& lines, std::size_t from, Keyword kind);
// Whether a normalised PATH line already names the directory (after a ";").
bool path_has_dir(std::string_view dir, std::string_view line);
// Every line normalised, empty ones dropped, one trailing ";" removed, and edited by the mode.
std::string rewrite_lines(const std::vector<std::string>& lines, std::string_view dir, RewriteMode mode);

// The new AUTOEXEC.BAT for an existing one, and the one made from nothing.
std::string new_autoexec(std::string_view old_bytes, std::string_view dir);
std::string autoexec_from_nothing(std::string_view dir);
// The new CONFIG.SYS for an existing one, and the one made from nothing.
std::string new_config(std::string_view old_bytes);
std::string config_from_nothing();

}  // namespace install::config
