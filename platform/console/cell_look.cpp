#include "platform/console/cell_look.h"

#include "platform/video.h"

namespace platform::console {
namespace {

// Green, cyan and light grey read as light backgrounds: dark text on them.
bool light_background(int bg) { return bg == 2 || bg == 3 || bg == 7; }

// A monochrome adapter: background 7 with foreground 0 is reverse, foreground 1
// underlined, 0 on 0 invisible, everything else normal; bit 3 bright, bit 7 blink.
CellLook monochrome_look(uint8_t attr) {
  CellLook look;
  const int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
  look.blink = (attr & 0x80) != 0;
  if (fg == 0 && bg == 0) {
    look.colours = 0x00;
    look.blank = true;
    return look;
  }
  look.bold = (attr & 0x08) != 0;
  if (fg == 0 && bg == 7) {
    look.reverse = true;
    look.colours = 0x70;
    return look;
  }
  look.underline = fg == 1;
  look.colours = look.bold ? 0x0F : 0x07;
  return look;
}

// A colour attribute on a terminal without colours.
CellLook colourless_look(uint8_t attr) {
  CellLook look;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  look.colours = attr & 0x7F;
  look.blink = (attr & 0x80) != 0;
  if (fg == bg) {  // nothing to see on a colour screen either
    look.blank = true;
    return look;
  }
  look.reverse = light_background(bg);
  // Dark grey is no brighter than light grey: only the other bright colours are bold.
  look.bold = fg > 8;
  return look;
}

}  // namespace

CellLook cell_look(uint8_t attr, uint8_t video_mode, TerminalColours colours) {
  if (video_mode == mode_mono_text) {
    CellLook look = monochrome_look(attr);
    // With colours the look is drawn in grey, white and black; bold is the colour itself.
    if (colours == TerminalColours::sixteen) look.bold = false;
    if (colours != TerminalColours::none) look.reverse = false;
    return look;
  }
  if (colours == TerminalColours::none) return colourless_look(attr);
  CellLook look;
  look.colours = attr & 0x7F;
  look.blink = (attr & 0x80) != 0;
  look.bold = colours == TerminalColours::eight && (attr & 0x08) != 0;  // bright foregrounds need bold
  return look;
}

}  // namespace platform::console
