/*
 * Builds whole expected screens as UTF-8 text of 25 lines, each ended by a newline. Both the
 * background and the rows laid over it are split by the same line splitter, and a given row
 * replaces its background line entirely.
 */
#include "tests/support/expected_screens.h"

#include <stdexcept>
#include <vector>

namespace test_support {

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // Needed for a last line without a newline: npos + 1 is 0, so nothing would be removed and the
    // loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string shaded_screen() {
  std::string row;
  for (int i = 0; i < 80; ++i) row += "\u2591";
  std::string screen;
  for (int i = 0; i < 25; ++i) screen += row + "\n";
  return screen;
}

std::string title_frame_screen() {
  const std::string side = "\u2591\u2591\u2591\u2591\u2591";
  std::string top, bottom, blank;
  for (int i = 0; i < 68; ++i) {
    top += "\u2500";
    blank += " ";
  }
  bottom = "\u2514" + top + "\u2518";
  // Each line character is 3 bytes, hence the factor: 27 + 13 for the title + 28 = 68 columns.
  // bottom is made first because it needs the plain line.
  top = "\u250c" + top.substr(0, 27 * 3) + "Kelvo Install" + top.substr(0, 28 * 3) + "\u2510";
  std::string window = side + top + side + "\n";
  for (int row = 6; row < 19; ++row) window += side + "\u2502" + blank + "\u2502" + side + "\n";
  window += side + bottom + side + "\n";
  return screen_with(shaded_screen(), {{5, window}});
}

std::string screen_with(const std::string& background, std::initializer_list<Rows> rows) {
  std::vector<std::string> screen = lines_of(background);
  if (screen.size() != 25) throw std::logic_error("a background screen has 25 rows");
  for (const Rows& r : rows) {
    const std::vector<std::string> given = lines_of(r.text);
    // The sign is tested first because the sum is unsigned: -1 with two rows would wrap to 1 and
    // pass.
    if (r.first < 0 || r.first + given.size() > screen.size()) throw std::logic_error("rows past the screen");
    for (std::size_t i = 0; i < given.size(); ++i) screen[r.first + i] = given[i];
  }
  std::string out;
  for (const std::string& line : screen) out += line + "\n";
  return out;
}

}  // namespace test_support
