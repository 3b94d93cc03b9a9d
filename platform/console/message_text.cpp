/*
 * Breaks messages into lines that fit a terminal and writes them out. print_message escapes the
 * text and finds the width, wrap_words splits it at line feeds, and wrap_line refills each line
 * that is too wide, word by word. Positions are byte offsets but widths are counted in UTF-8
 * characters, so text is measured with columns_of before it is compared with a width.
 */
#include "platform/console/message_text.h"

#include "platform/console/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace platform::console {
namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so the two bytes of an é count as one column.
std::size_t columns_of(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Where a line's continuation starts: under the text after a gap of two blanks in its
// first half (an option's description in a table of options), else under its first
// character.
std::size_t hanging_indent(std::string_view line, std::size_t width) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t gap = line.find("  ", first);
  // With a width of 80, "  --keys FILE  replay" has its gap at 13 and its text at 15, so
  // continuations start under column 15; a text beyond column 40 falls back to the first
  // character's indent.
  if (gap != std::string_view::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string_view::npos && columns_of(line.substr(0, text)) <= width / 2) return columns_of(line.substr(0, text));
  }
  return columns_of(line.substr(0, first));
}

void wrap_line(std::string_view line, std::size_t width, std::string& out) {
  const std::size_t indent = line.find_first_not_of(' ') == std::string_view::npos ? 0 : line.find_first_not_of(' ');
  const std::string lead(hanging_indent(line, width), ' ');
  std::string current(indent, ' ');
  bool has_word = false;
  std::size_t at = indent;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(start, end - start);
    const std::string_view gap = has_word ? line.substr(at, start - at) : std::string_view();
    // A break needs a word already on the line, so an overlong word runs past the width instead of
    // being split. The gap before the moved word is dropped and the lead takes its place.
    if (has_word && columns_of(current) + columns_of(gap) + columns_of(word) > width) {
      out += current + "\n";
      current = lead;
      has_word = false;
    }
    if (has_word) current += gap;
    current += word;
    has_word = true;
    at = end;
  }
  out += current;
}

}  // namespace

std::string wrap_words(std::string_view text, int width) {
  if (width < 1) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (columns_of(line) <= static_cast<std::size_t>(width)) out += line;
    else wrap_line(line, static_cast<std::size_t>(width), out);
    if (end == std::string_view::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

void print_message(std::FILE* out, const std::string& text) {
  int width = 0;
  const int fd = ::fileno(out);
  if (fd >= 0 && ::isatty(fd)) {
    struct winsize ws{};
    width = (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) ? ws.ws_col : 80;
  }
  // Escaping comes first so that the wrapping counts the text as it is shown; a width of 0 leaves
  // it unwrapped.
  const std::string shown = wrap_words(escaped_controls(text), width) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), out);
  std::fflush(out);
}

}  // namespace platform::console
