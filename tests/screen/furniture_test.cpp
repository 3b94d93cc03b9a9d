/*
 * Checks the fixed parts of the installer's screen, the title frame with its shadow and the status
 * line, against drawn pictures of characters and attributes. A new InstallerRig already shows the
 * title frame, so the frame tests compare at once, while the status tests first draw on row 23
 * through the rig's Ui. In the attribute pictures one letter stands for one attribute byte, and
 * screen_diff gives an empty string when two pictures agree. The last test covers the reversing of
 * single attributes and needs no screen.
 */
#include "install/screen/furniture.h"

#include <gtest/gtest.h>

#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install::screen;
using test_support::InstallerRig;
using test_support::expected;
using test_support::screen_attrs;

// n counts columns and not bytes: each shading character takes three bytes in UTF-8, so the size
// of the result is 3 * n.
std::string sh_cols(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\u2591";
  return out;
}

// b background and main window (17h), s shadow (08h).
const char* const colour_attrs = R"(
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbssbbb
bbbbbbbssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)";

// g background (70h), n main window (07h), s shadow (08h).
const char* const mono_attrs = R"(
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnggggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnssggg
gggggggssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg
)";

TEST(TitleFrame, ColourScreen) {
  InstallerRig rig;
  EXPECT_EQ(test_support::screen_diff(rig.text(), expected(test_support::title_frame_screen())), "");
  // The background and the main window have the same attribute 0x17 in colour, so this picture
  // shows only where the shadow lies. The outline of the window is covered by the text comparison
  // before it.
  EXPECT_EQ(test_support::screen_diff(screen_attrs(rig.t.screen(), {{0x17, 'b'}, {0x08, 's'}}), expected(colour_attrs)), "");
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
}

TEST(TitleFrame, MonochromeScreen) {
  InstallerRig rig("display monochrome\ndiskette A: a\ndrive C: c\n");
  EXPECT_EQ(test_support::screen_diff(rig.text(), expected(test_support::title_frame_screen())), "");
  // Here the background is 0x70 and the window 0x07, so the attributes show the outline of the
  // window as well as the shadow.
  EXPECT_EQ(test_support::screen_diff(screen_attrs(rig.t.screen(), {{0x70, 'g'}, {0x07, 'n'}, {0x08, 's'}}), expected(mono_attrs)), "");
  EXPECT_EQ(rig.s.attrs.normal, 0x07);
  EXPECT_EQ(rig.s.attrs.bar, 0x70);
  // The blinking attribute is that of the bar with the top bit added: 0x70 + 0x80 = 0xF0.
  EXPECT_EQ(rig.s.attrs.blink, 0xF0);
  // Every store is store first: kind 5 stored last stands at the front.
  EXPECT_EQ(rig.s.db.dbw, (install::Chain<install::Dbw>{{5, 0x07, 0x07}, {4, 0x70, 0x70}, {3, 0x07, 0x07}}));
}

TEST(StatusLine, StandardTextIsCutTo78AndSpansShowTheBackground) {
  InstallerRig rig;
  install::screen::Ui ui = rig.ui();
  restore_status(ui, window_no::main);
  const std::string row = test_support::screen_row(rig.t.screen(), 23);
  // The message is 51 characters wide with its arrows, and 15 + 51 + 14 fill the 80 columns.
  EXPECT_EQ(row, sh_cols(15) + ">>         Press <Ctrl><Break> to Abort          <<" + sh_cols(14));
  std::string attrs;
  // Every attribute other than 0x5F counts as b, so the check fixes where the message colour
  // begins and ends, columns 15 to 65, and leaves open what the colour around it is.
  for (int c = 0; c < 80; ++c) attrs += rig.t.screen().cell(23, c).attr == 0x5F ? 'm' : 'b';
  EXPECT_EQ(attrs, std::string(15, 'b') + std::string(51, 'm') + std::string(14, 'b'));
  // The status line is drawn, yet the window named in the call is the current one afterwards.
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
}

TEST(StatusLine, ShowStatusGivesThePreviousWindowAndText) {
  InstallerRig rig;
  install::screen::Ui ui = rig.ui();
  // The result holds what a caller needs to undo the call: the window that was current and the
  // text that stood in the line. On a new rig these are the main window and plain shading.
  StatusBefore before = show_status(ui, menu_legend_text(), menu_legend_spans);
  EXPECT_EQ(before.window, window_no::main);
  EXPECT_EQ(before.text, shading_text().substr(0, 78));
  // Unlike restore_status, show_status leaves the status window current. A caller that wants to go
  // on in its own window has to select it again.
  EXPECT_EQ(rig.s.windows.current_window(), window_no::status);
  // The legends are as long as the shading they take the place of: 80 columns less one at each
  // end.
  EXPECT_EQ(menu_legend_text().size(), 78u);
  EXPECT_EQ(select_legend_text().size(), 78u);
  EXPECT_EQ(viewer_legend_text().size(), 78u);
}

TEST(ReverseAttr, Table) {
  // This is no plain swap of the two halves. 0x07 gives 0x70, but 0x70 gives 0x0E, so reversing
  // twice does not lead back. 0x17 gives 0x78 where a swap would give 0x71, and 0x00 gives the
  // visible 0x0F. No result here has the blink bit, even the one from 0x8F.
  const std::pair<uint8_t, uint8_t> cases[] = {{0x07, 0x70}, {0x17, 0x78}, {0x70, 0x0E}, {0x1E, 0x70}, {0x8F, 0x7F}, {0x00, 0x0F}};
  // The cast makes the stream print a number; a uint8_t would come out as a character.
  for (auto [in, out] : cases) EXPECT_EQ(reverse_attr(in), out) << std::hex << int(in);
}

}  // namespace
