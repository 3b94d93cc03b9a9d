/*
 * Checks the text screen on its own, without the installer: teletype output with scrolling, the
 * blanking done by a mode change, and the way pages map to video memory.
 */
#include "platform/pc/text_screen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using platform::pc::TextScreen;

TEST(TextScreen, TeletypeKeepsAttributesAndScrollsAtTheBottom) {
  TextScreen s(mode_colour_text);
  s.set_cell(24, 0, Cell{'x', 0x1E});
  s.set_cursor({24, 0});
  // The line feed on row 24 scrolls "ab" up to row 23, so "cd" lands on row 24.
  for (char c : std::string("ab\r\ncd")) s.teletype(static_cast<uint8_t>(c));
  EXPECT_EQ(s.cell(23, 0), (Cell{'a', 0x1E}));
  EXPECT_EQ(s.cell(23, 1).ch, 'b');
  EXPECT_EQ(s.cell(24, 0).ch, 'c');
  EXPECT_EQ(s.cursor(), (CursorPos{24, 2}));
}

TEST(TextScreen, SettingTheModeBlanksAndHomes) {
  TextScreen s(mode_colour_text);
  s.set_cell(3, 3, Cell{'q', 0x4F});
  s.set_cursor({3, 4});
  s.set_mode(mode_colour_text);
  EXPECT_EQ(s.cell(3, 3), (Cell{' ', 0x07}));
  EXPECT_EQ(s.cursor(), (CursorPos{0, 0}));
}

TEST(TextScreen, VideoMemoryFollowsPages) {
  TextScreen s(mode_colour_text);
  s.set_active_page(1);
  s.set_cell(0, 1, Cell{'P', 0x07});
  // Page 1 starts at byte 4096, and column 1 lies 2 bytes in.
  EXPECT_EQ(s.read_video_memory(4096 + 2), 'P');
  EXPECT_EQ(s.read_video_memory(2), ' ');
  TextScreen mono(mode_mono_text);
  EXPECT_EQ(mono.read_video_memory(5000), 0);  // mode 7 has one page
}

}  // namespace
