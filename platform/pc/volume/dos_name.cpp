/*
 * Checks, matches and converts file names between the DOS 8.3 form and host names. Both
 * conversions take a short way for plain ASCII and otherwise pass through code page 437, where
 * each character is one byte. Matching brings name and pattern to the same 11-character layout and
 * then compares them by position. The functions share only a constant table and keep no state
 * between calls.
 */
#include "platform/pc/volume/dos_name.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/cp437.h"

namespace platform::pc {

namespace {

// A table made when the program is built: every name of every path is checked a
// character at a time.
constexpr std::array<bool, 256> valid_name_chars = [] {
  std::array<bool, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const auto u = static_cast<unsigned char>(i);
    // The dot and the space stay out of the table, so neither can be part of a valid base or
    // extension.
    t[u] = u >= 0x80 || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
  }
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool valid_name_char(unsigned char c) { return valid_name_chars[c]; }

bool valid_part(std::string_view part, std::size_t max) {
  return !part.empty() && part.size() <= max &&
         std::all_of(part.begin(), part.end(), [](char c) { return valid_name_char(static_cast<unsigned char>(c)); });
}

// The 11-character FCB form: base padded to 8, extension to 3, "*" filling with "?".
std::string fcb_form(std::string_view name) {
  std::string_view base = name, ext;
  auto dot = name.find('.');
  if (dot != std::string_view::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  auto fill = [](std::string_view part, std::size_t width) {
    std::string out;
    for (char c : part) {
      if (out.size() == width) break;
      if (c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out += c;
    }
    out.append(width - out.size(), ' ');
    return out;
  };
  return fill(base, 8) + fill(ext, 3);
}

}  // namespace

bool is_valid_83(std::string_view name) {
  // The split is at the first dot, so a second one lands in the extension and fails the character
  // check: "A.B.C" is refused, and so is "A.", whose extension is empty.
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return valid_part(name, 8);
  return valid_part(name.substr(0, dot), 8) && valid_part(name.substr(dot + 1), 3);
}

bool has_wildcards(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '*' || c == '?'; });
}

bool matches_pattern(std::string_view name, std::string_view pattern) {
  if (name == "." || name == "..") {
    // For the dot entries only the pattern's base counts, and it must be all wildcards: "*.TXT"
    // matches "..", "A*" does not.
    std::string_view base = pattern.substr(0, pattern.find('.'));
    return !base.empty() && base.find_first_not_of("*?") == std::string_view::npos;
  }
  std::string n = fcb_form(dos_upper(name));
  std::string p = fcb_form(dos_upper(pattern));
  // A "?" also accepts padding, so "A?.TXT" matches "A.TXT".
  for (std::size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

std::optional<std::string> dos_name_of_host(const std::string& host_name) {
  // An ASCII name is its own code page 437 spelling: checked and upper-cased in place
  // (every name of most folders).
  if (std::all_of(host_name.begin(), host_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (!is_valid_83(host_name)) return std::nullopt;
    std::string upper = host_name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }
  // Conversion comes before the check because an accented letter takes several bytes in UTF-8 but
  // one in the code page, and the limits of 8 and 3 count bytes.
  auto cp437 = utf8_to_cp437_string(host_name);
  if (!cp437 || !is_valid_83(*cp437)) return std::nullopt;
  return dos_upper(*cp437);
}

std::string host_name_of_dos(const std::string& dos_name) {
  // Printable ASCII is the same in the code page and in UTF-8: only the case changes.
  if (std::all_of(dos_name.begin(), dos_name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    std::string out(dos_name);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return cp437_string_to_utf8(dos_upper(dos_name));
}

std::vector<std::string> split_dos_path(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      // Leading, doubled and trailing separators find current empty: "\A\\B/" gives "A" and "B".
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace platform::pc
