/*
 * Turns the old bytes of a startup file into the new ones, without touching a disk. The bytes are
 * split into lines, the lines are scanned for a keyword, and the result decides between editing
 * the lines in place and adding new ones. Keyword tests work on normalised lines, so case and
 * leading blanks don't matter to them. The caller compares the result with the old bytes and
 * writes nothing when they are equal, so the exact spacing and line ends produced here count.
 */
#include "install/config/text_rules.h"

#include <array>

namespace install::config {

namespace {

// Starts as the identity, so a byte that has no capital in the table passes through unchanged; the
// letters and the pairs then overwrite their own entries.
const std::array<uint8_t, 256> upper_table = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
  const uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
                              {0x87, 0x43}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
                              {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
                              {0x97, 0x55}, {0x98, 0x59}, {0x9B, 0x9D}, {0x9F, 0x9E}, {0xA0, 0x41}, {0xA1, 0x49},
                              {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0xA7}, {0xA9, 0xAA}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}();

std::string_view keyword_text(Keyword kind) {
  switch (kind) {
    case Keyword::path: return "PATH";
    case Keyword::files: return "FILES";
    case Keyword::buffers: return "BUFFERS";
  }
  return "";
}

// substr cuts the prefix length down to what is there, so a line shorter than the keyword compares
// unequal instead of reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

const char* const crlf = "\r\n";

}  // namespace

std::string cp437_upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: where char is signed, a byte from 80h up would otherwise
  // give a negative index.
  for (char& c : out) c = static_cast<char>(upper_table[static_cast<unsigned char>(c)]);
  return out;
}

std::string normalise(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? "" : cp437_upper(line.substr(first));
}

std::vector<std::string> read_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  // Tells an unfinished last line from no line at all: "A\nB" gives two lines, while "A\n" gives
  // one and no empty line after it.
  bool pending = false;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
    } else {
      if (c != '\r') line += c;
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(line));
  return lines;
}

std::string encode_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') out += ' ';
    else if (c == '\n') out += crlf;
    else out += c;
  }
  return out;
}

bool scan_for_keyword(const std::vector<std::string>& lines, std::size_t from, Keyword kind) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (starts_with(normalise(lines[i]), keyword_text(kind))) return true;
  return false;
}

// The comparison is exact and the line is in upper case, so dir must be in upper case too. The
// directory has to end at a ";" or at the end of the line: for C:\KELVO, the line
// PATH=C:\DOS;C:\KELVO2 has the match at 11 with length 9, which ends at 20 and not at 21, so it
// doesn't count.
bool path_has_dir(std::string_view dir, std::string_view line) {
  const std::string a = ";" + std::string(dir);
  if (line.find(a + ";") != std::string_view::npos) return true;
  const std::size_t first = line.find(a);
  return first != std::string_view::npos && first + a.size() == line.size();
}

std::string rewrite_lines(const std::vector<std::string>& lines, std::string_view dir, RewriteMode mode) {
  std::string out;
  for (const auto& line : lines) {
    std::string r = normalise(line);
    if (r.empty()) continue;  // empty and blank lines are dropped
    // Dropping the ";" first keeps the separator single when a directory is appended: "PATH
    // C:\DOS;" becomes "PATH C:\DOS;C:\KELVO".
    if (r.back() == ';') r.pop_back();
    if (mode == RewriteMode::path) {
      if (starts_with(r, "PATH") && !path_has_dir(dir, r)) out += encode_text(r + ";" + std::string(dir));
      else out += encode_text(r);
    } else if (starts_with(r, "FILES")) {
      out += "FILES = 25";
    } else if (starts_with(r, "BUFFERS")) {
      out += "BUFFERS = 25";
    } else {
      out += encode_text(r);
    }
    out += crlf;
  }
  return out;
}

std::string new_autoexec(std::string_view old_bytes, std::string_view dir) {
  const auto lines = read_lines(old_bytes);
  // With a PATH line present the whole file goes through the rewrite. Without one, the new line
  // goes in front and the old lines keep their case, their indentation and the empty lines between
  // them.
  if (scan_for_keyword(lines, 0, Keyword::path)) return rewrite_lines(lines, dir, RewriteMode::path);
  std::string out = encode_text("PATH " + std::string(dir) + ";") + crlf;
  for (const auto& line : lines) out += encode_text(line) + crlf;
  return out;
}

std::string autoexec_from_nothing(std::string_view dir) { return encode_text("PATH " + std::string(dir) + ";"); }

// The scans use the old lines, so a setting is either replaced where it stands or added at the
// end, not both. "files=10" gives "FILES = 25" and then "BUFFERS = 25"; running that result
// through again gives the same bytes.
std::string new_config(std::string_view old_bytes) {
  const auto lines = read_lines(old_bytes);
  const bool files = scan_for_keyword(lines, 0, Keyword::files);
  const bool buffers = scan_for_keyword(lines, 0, Keyword::buffers);
  std::string out = rewrite_lines(lines, "", RewriteMode::settings);
  if (!files) out += std::string("FILES = 25") + crlf;
  if (!buffers) out += std::string("BUFFERS = 25") + crlf;
  return out;
}

// encode_text turns each LF here into CR LF; the blank before it stays in the file.
std::string config_from_nothing() { return encode_text("FILES = 25 \nBUFFERS = 25 \n"); }

}  // namespace install::config
