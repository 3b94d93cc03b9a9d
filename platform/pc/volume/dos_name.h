#pragma once
// The 8.3 name rules as free functions. Host names that are no valid 8.3 name are
// hidden from DOS programs: they are neither listed nor found (see the README).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace platform::pc {

// The upper case of names lives with the code page, shared with the programs.
using platform::dos_upper;

// A valid DOS file name: 1-8 characters, optionally "." and 1-3 more, of letters,
// digits, bytes 80h and above and ! # $ % & ' ( ) - @ ^ _ ` { } ~ (case ignored).
bool is_valid_83(std::string_view name);

// Wildcard match of an 8.3 name against a pattern with * and ? as DOS does it
// ("*.*" matches every name, "*" only names without extension).
bool matches_pattern(std::string_view name, std::string_view pattern);
bool has_wildcards(std::string_view name);

// The DOS name of a host entry, or nothing when it is to stay hidden.
std::optional<std::string> dos_name_of_host(const std::string& host_name);
// The host name under which a DOS name is created.
std::string host_name_of_dos(const std::string& dos_name);

// Splits a path at "\" and "/" into its components, dropping empty ones.
std::vector<std::string> split_dos_path(std::string_view path);

}  // namespace platform::pc
