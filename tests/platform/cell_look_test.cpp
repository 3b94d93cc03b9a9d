#include "platform/console/cell_look.h"

#include <gtest/gtest.h>

#include "platform/video.h"

namespace {

using namespace platform::console;
using platform::mode_colour_text;
using platform::mode_mono_text;

// What a look shows, as one short text: colours, then b(old) u(nderline) r(everse)
// k (blink) and - (blank).
std::string shown(const CellLook& l, TerminalColours colours) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", l.colours);
  std::string s = colours == TerminalColours::none ? "" : hex;
  if (l.bold) s += "b";
  if (l.underline) s += "u";
  if (l.reverse) s += "r";
  if (l.blink) s += "k";
  if (l.blank) s += "-";
  return s.empty() ? "plain" : s;
}

// The installer's attributes (and a few a program may use) on a colour display and
// on a monochrome adapter, on terminals without colours, with 8 and with 16: the bar
// (78h, 70h), the marked drives (the same), the critical-error box and its backdrop
// (17h, 07h, 70h) and the shadows (08h) always look unlike what lies beside them.
TEST(CellLook, AttributesOnEveryKindOfTerminal) {
  struct Case {
    uint8_t attr;
    uint8_t mode;
    const char* none;
    const char* eight;
    const char* sixteen;
  };
  const Case cases[] = {
      // colour display
      {0x17, mode_colour_text, "plain", "17", "17"},        // background, main window, boxes
      {0x78, mode_colour_text, "r", "78b", "78"},            // the bar, marked drives
      {0xF8, mode_colour_text, "rk", "78bk", "78k"},         // the blinking bar
      {0x5F, mode_colour_text, "b", "5Fb", "5F"},           // status-line text
      {0x08, mode_colour_text, "plain", "08b", "08"},       // shadows: dark grey is not bold on a plain terminal
      {0x70, mode_colour_text, "r", "70", "70"},
      {0x1E, mode_colour_text, "b", "1Eb", "1E"},
      {0x30, mode_colour_text, "r", "30", "30"},            // a light background
      {0x4F, mode_colour_text, "b", "4Fb", "4F"},
      {0x11, mode_colour_text, "-", "11", "11"},            // the same colour on itself
      {0x01, mode_colour_text, "plain", "01", "01"},        // blue is no underline on a colour display
      // monochrome adapter: the same on every terminal, drawn in grey, white and black
      {0x07, mode_mono_text, "plain", "07", "07"},
      {0x70, mode_mono_text, "r", "70", "70"},              // background, bar, marked drives
      {0xF0, mode_mono_text, "rk", "70k", "70k"},           // the blinking bar
      {0x78, mode_mono_text, "br", "70b", "70"},
      {0x0F, mode_mono_text, "b", "0Fb", "0F"},
      {0x01, mode_mono_text, "u", "07u", "07u"},            // underline
      {0x09, mode_mono_text, "bu", "0Fbu", "0Fu"},
      {0x00, mode_mono_text, "-", "00-", "00-"},            // invisible
      {0x08, mode_mono_text, "-", "00-", "00-"},            // shadows: nothing shown
      {0x17, mode_mono_text, "plain", "07", "07"},          // colours mean nothing there
      {0x87, mode_mono_text, "k", "07k", "07k"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(cell_look(c.attr, c.mode, TerminalColours::none), TerminalColours::none), c.none)
        << std::hex << int(c.attr) << " mode " << int(c.mode);
    EXPECT_EQ(shown(cell_look(c.attr, c.mode, TerminalColours::eight), TerminalColours::eight), c.eight)
        << std::hex << int(c.attr) << " mode " << int(c.mode);
    EXPECT_EQ(shown(cell_look(c.attr, c.mode, TerminalColours::sixteen), TerminalColours::sixteen), c.sixteen)
        << std::hex << int(c.attr) << " mode " << int(c.mode);
  }
}

}  // namespace
