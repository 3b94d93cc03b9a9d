#pragma once
// The screen as a picture and as text, as a terminal with sixteen colours shows it:
// pure functions of the cells, the cursor and the mode (a monochrome adapter's looks
// in mode 7). The picture is SVG: each cell's background, the characters as Unicode
// text of a monospace font placed cell by cell, line drawing, blocks and shades drawn
// as shapes that meet at the cell edges (their characters are kept in the text, not
// shown), underlines, blinking cells and the cursor.
#include <string>

#include "platform/video.h"

namespace platform::pc {

inline constexpr int picture_cell_width = 10;
inline constexpr int picture_cell_height = 20;

// 25 lines of UTF-8 text, each without its trailing blanks and ended by a line feed.
std::string screen_text(const Video& screen);
std::string screen_svg(const Video& screen);

}  // namespace platform::pc
