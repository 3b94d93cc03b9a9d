#pragma once
// How a cell's attribute looks on a terminal: a pure function of the attribute, the
// PC's display (colour, or a monochrome adapter in mode 7) and how many colours the
// terminal has. A monochrome adapter knows normal, bright, underlined (foreground 1),
// reverse (70h) and invisible (00h) cells, each blinking or not; it looks the same on
// every terminal. A colour display shows its colours where the terminal has them and
// otherwise looks as a monochrome adapter would show it: a light background is reverse
// video, a bright foreground bold, the same colour on itself nothing.
#include <cstdint>

namespace platform::console {

enum class TerminalColours { none, eight, sixteen };

struct CellLook {
  uint8_t colours = 0x07;  // foreground (bits 0-3) and background (bits 4-6) to draw in, where there are colours
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool blank = false;  // the character is not shown
  bool operator==(const CellLook&) const = default;
};

CellLook cell_look(uint8_t attr, uint8_t video_mode, TerminalColours colours);

}  // namespace platform::console
