/*
 * Runs the installer's two menus on scripted keys: bar_menu, which gives the number of one chosen
 * item, and select_list, which gives the numbers of the marked ones. Keys and callbacks are queued
 * in the rig before the menu is called and are used up while it runs, so a callback queued before
 * a key sees the screen as it stands when that key is awaited. The helpers run_bar_menu and
 * run_select take a new rig for each script and check that the menu has cleaned up its windows.
 * The last tests cover the translation of keys and the arithmetic behind scrolling, counters and
 * hot letters.
 */
#include "install/screen/menus.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_console.h"
#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install::screen;
namespace keys = platform::console::keys;
using platform::Key;
using test_support::InstallerRig;
using test_support::expected;

// The leading blanks are part of the items and centre the words in the box. The hot letter is
// still found behind them.
const std::vector<std::string> yes_no = {"       Yes", "       No"};
const std::vector<std::string> six_drives = {"C:", "D:", "E:", "F:", "G:", "H:"};

// The yes/no question of the AUTOEXEC.BAT step, bar on Yes.
const std::string yes_no_screen = test_support::screen_with(test_support::title_frame_screen(), {
    {14, R"(
░░░░░│                        ┌──Make Changes?──┐                         │░░░░░
░░░░░│                        │       Yes       │                         │░░░░░
░░░░░│                        │       No        │                         │░░░░░
░░░░░│                        └─────────────────┘                         │░░░░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 02░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});

// Six drives in four rows after End: drives 3 to 6, the bar on the last row.
const std::string drive_menu_screen = test_support::screen_with(test_support::title_frame_screen(), {
    {12, R"(
░░░░░│                              ┌────┐                                │░░░░░
░░░░░│                              │E:  │                                │░░░░░
░░░░░│                              │F:  │                                │░░░░░
░░░░░│                              │G:  │                                │░░░░░
░░░░░│                              │H:  │                                │░░░░░
░░░░░│                              └────┘                                │░░░░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░06 out of 06░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});

struct MenuRun {
  // Counted from 1, with 0 for Esc; it is empty when there was no item to show.
  std::optional<int> result;
  std::string screen;  // as it stood when the last key was awaited
};

// The last key in ks has to end the menu, with Enter, F10 or Esc, because the script holds nothing
// after it.
MenuRun run_bar_menu(const std::vector<Key>& ks, int row, int col, int max_rows, const std::vector<std::string>& items,
                     const std::string& title = "") {
  InstallerRig rig;
  MenuRun run;
  for (std::size_t i = 0; i < ks.size(); ++i) {
    // Queued just ahead of the last key, so the picture is taken after the earlier keys have had
    // their effect and before the menu closes.
    if (i + 1 == ks.size()) rig.keys().action([&] { run.screen = rig.text(); });
    rig.keys().key(ks[i]);
  }
  Ui ui = rig.ui();
  run.result = bar_menu(ui, row, col, max_rows, 1, items, title, 1);
  // Whichever key ended the menu, both of its windows must be gone and the main window current
  // again; each script run through this helper checks that.
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
  EXPECT_FALSE(rig.s.windows.window_exists(window_no::menu));
  EXPECT_FALSE(rig.s.windows.window_exists(window_no::menu_shadow));
  return run;
}

TEST(BarMenu, KeyTables) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int max_rows;
    std::vector<std::string> items;
    int result;
  };
  // Six drives in four rows show the arithmetic. End puts the bar on item 6 with items 3 to 6 in
  // view, so three Ups reach item 3 in the first row and a fourth scrolls to item 2. A page is one
  // row less than the window: PgDn goes from 1 to 4 and then stops at 6, and PgUp goes from 6 to
  // 3. A hot letter only moves the bar; Enter or F10 chooses.
  const std::vector<Case> cases = {
      {"one item ignores every move", {keys::up, keys::down, keys::pgup, keys::pgdn, keys::home, keys::end, keys::enter}, 1, {"       Yes"}, 1},
      {"one item, Esc", {keys::esc}, 1, {"       Yes"}, 0},
      {"n moves to No, Enter chooses", {keys::ch('n'), keys::enter}, 2, yes_no, 2},
      {"Y moves back to Yes", {keys::down, keys::ch('Y'), keys::enter}, 2, yes_no, 1},
      {"no wrap at the top", {keys::up, keys::enter}, 2, yes_no, 1},
      {"no wrap at the bottom", {keys::down, keys::down, keys::enter}, 2, yes_no, 2},
      {"End then three Ups reach the first row", {keys::end, keys::up, keys::up, keys::up, keys::enter}, 4, six_drives, 3},
      {"a fourth Up scrolls by one", {keys::end, keys::up, keys::up, keys::up, keys::up, keys::enter}, 4, six_drives, 2},
      {"PgDn moves three in four rows", {keys::pgdn, keys::enter}, 4, six_drives, 4},
      {"PgDn twice stops at the last", {keys::pgdn, keys::pgdn, keys::enter}, 4, six_drives, 6},
      {"PgUp from the last", {keys::end, keys::pgup, keys::enter}, 4, six_drives, 3},
      {"Home after End", {keys::end, keys::home, keys::enter}, 4, six_drives, 1},
      {"hot letter past the rows", {keys::ch('g'), keys::enter}, 4, six_drives, 5},
      {"unknown letter ignored", {keys::ch('q'), keys::enter}, 4, six_drives, 1},
      {"F2 is no key for the bar menu", {keys::down, keys::f2, keys::enter}, 4, six_drives, 2},
      {"F10 chooses like Enter", {keys::down, keys::f10}, 4, six_drives, 2},
      {"Esc after moving gives 0", {keys::down, keys::esc}, 4, six_drives, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_bar_menu(c.keys, 12, 36, c.max_rows, c.items).result, c.result) << c.what;
}

TEST(BarMenu, YesNoScreen) {
  // The title is wider than the items and sets the width: 13 characters + 4 + 2 = 19 columns, from
  // 30 to 48.
  MenuRun run = run_bar_menu({keys::enter}, 14, 30, 2, yes_no, "Make Changes?");
  EXPECT_EQ(test_support::screen_diff(run.screen, expected(yes_no_screen)), "");
}

TEST(BarMenu, DriveMenuScreenAfterEnd) {
  MenuRun run = run_bar_menu({keys::end, keys::enter}, 12, 36, 4, six_drives);
  EXPECT_EQ(test_support::screen_diff(run.screen, expected(drive_menu_screen)), "");
}

TEST(BarMenu, BarShadowAndLegendAttributes) {
  InstallerRig rig;
  std::string attrs;
  // 0x78 is what reverse_attr gives for 0x17, so B marks the bar. The dot covers the window and
  // the background alike, since both are 0x17 in colour.
  rig.keys().action([&] { attrs = test_support::screen_attrs(rig.t.screen(), {{0x17, '.'}, {0x78, 'B'}, {0x08, 's'}, {0x5F, 'm'}}); });
  rig.keys().key(keys::enter);
  Ui ui = rig.ui();
  bar_menu(ui, 14, 30, 2, 1, yes_no, "Make Changes?", 1);
  std::vector<std::string> rows;
  // Cuts the picture into rows of 80, one letter to a cell. The loop relies on a newline after the
  // last row too, which brings at to size(); without it npos + 1 would wrap to 0 and the loop
  // would start over.
  for (std::size_t at = 0; at < attrs.size(); at = attrs.find('\n', at) + 1) rows.push_back(attrs.substr(at, 80));
  // Row 14 is the upper border, so Yes stands in row 15. The dots at both ends are the side
  // borders in columns 30 and 48, which the bar leaves alone.
  EXPECT_EQ(rows[15].substr(30, 19), "." + std::string(17, 'B') + ".");  // the bar over the whole width
  EXPECT_EQ(rows[16].substr(30, 21), std::string(19, '.') + "ss");     // the shadow two columns to the right
  // The lower border is row 17 and the shadow lies on the row below it, as wide as the box but
  // moved two columns, from 32 to 50.
  EXPECT_EQ(rows[18].substr(30, 21), ".." + std::string(19, 's'));
  // The text of the line begins in screen column 1, so a span from 0 to 19 covers columns 1 to 19,
  // and column 20 is the first in the legend's own colour.
  EXPECT_EQ(rows[23].substr(0, 21), "." + std::string(19, '.') + "m");  // spans (0, 19) in the background colour
}

TEST(BarMenu, GeometryFitsTheScreenAndTheTitle) {
  InstallerRig rig;
  std::string row;
  uint8_t corner = 0;
  // Both are read while the menu is open, because its cells are put back when it closes. The cell
  // holds a code page 437 byte, in which 0xDA is the upper left corner, while the row is UTF-8
  // text.
  rig.keys().action([&] {
    row = test_support::screen_row(rig.t.screen(), 14);
    corner = rig.t.screen().cell(14, 59).ch;
  }).key(keys::enter);
  Ui ui = rig.ui();
  bar_menu(ui, 14, 70, 2, 1, {"abc", "de"}, std::string(15, 'T'), 1);  // 15 + 4 + 2 = 21 wide
  EXPECT_EQ(corner, 0xDA);                          // moved left to 80 - 21
  EXPECT_EQ(rig.t.screen().cell(14, 79).ch, 0xB0);  // closed again: the background is back
  EXPECT_NE(row.find("┌──TTTTTTTTTTTTTTT──┐"), std::string::npos) << row;
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
}

TEST(BarMenu, EmptyListFailsWithoutTouchingTheScreen) {
  InstallerRig rig;
  const std::string before = rig.text();
  Ui ui = rig.ui();
  // An empty list gives no result at all, which a caller can tell from the 0 of Esc. No keys are
  // queued here, so the menus must return before they read one.
  EXPECT_EQ(bar_menu(ui, 12, 36, 4, 1, {}, "", 1), std::nullopt);
  EXPECT_EQ(select_list(ui, 8, 60, 8, 1, {}, "Drives", {}), std::nullopt);
  EXPECT_EQ(rig.text(), before);
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
}

// The script must end with F10, Esc or F2. If legend is given, it receives the status row as it
// stands when that last key is awaited, since the row is no longer the menu's afterwards.
std::optional<std::vector<int>> run_select(const std::vector<Key>& ks, const std::vector<std::string>& items,
                                           std::string* legend = nullptr) {
  InstallerRig rig;
  for (std::size_t i = 0; i < ks.size(); ++i) {
    if (legend && i + 1 == ks.size())
      rig.keys().action([&rig, legend] { *legend = test_support::screen_row(rig.t.screen(), 23); });
    rig.keys().key(ks[i]);
  }
  Ui ui = rig.ui();
  auto result = select_list(ui, 8, 60, 8, 1, items, "Drives", {});
  EXPECT_EQ(rig.s.windows.current_window(), window_no::main);
  EXPECT_FALSE(rig.s.windows.window_exists(window_no::menu));
  return result;
}

TEST(SelectList, KeyTables) {
  const std::vector<std::string> drives = {"A:", "C:", "D:"};
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::optional<std::vector<int>> result;
  };
  // Enter turns the mark of the current item on or off, and F10 finishes. Marks are kept newest
  // first, so marking 1 and then 3 gives 3, 1. Esc drops the marks and gives an empty list, which
  // looks the same as F10 with nothing marked; only F2 gives no list.
  const std::vector<Case> cases = {
      {"F10 with nothing marked", {keys::f10}, std::vector<int>{}},
      {"Enter twice unmarks", {keys::enter, keys::enter, keys::f10}, std::vector<int>{}},
      {"newest first", {keys::enter, keys::down, keys::down, keys::enter, keys::f10}, std::vector<int>{3, 1}},
      {"hot letter then mark", {keys::ch('d'), keys::enter, keys::f10}, std::vector<int>{3}},
      {"Esc gives the empty list", {keys::enter, keys::esc}, std::vector<int>{}},
      {"F2 gives no result", {keys::enter, keys::f2}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(run_select(c.keys, drives), c.result) << c.what;
}

TEST(SelectList, CountersShowOnlyTheFirstDigit) {
  // A to L makes twelve items. With fewer than ten the counters would have a single digit and the
  // cut could not be seen.
  std::vector<std::string> items;
  for (char c = 'A'; c <= 'L'; ++c) items.push_back(std::string(1, c) + ":");
  std::string legend;
  run_select({keys::end, keys::f10}, items, &legend);
  // "1 out of 1" for item 12 of 12, inside the legend at columns 17 and 26 of the screen.
  EXPECT_NE(legend.find("1 out of 1"), std::string::npos) << legend;
  EXPECT_NE(legend.find("<F10> CONTINUE"), std::string::npos);
}

TEST(SelectList, MarkedRowsStayHighlightedWhenTheListScrolls) {
  InstallerRig rig;
  std::vector<std::string> items;
  for (char c = 'A'; c <= 'L'; ++c) items.push_back(std::string(1, c) + ":");
  uint8_t attr_first_row = 0, attr_second_row = 0;
  // Enter marks item 1, and End scrolls it out of view: twelve items in eight rows leave 5 to 12
  // showing. Row 9 is the first row inside the frame. It must have the normal attribute again,
  // because a mark belongs to the item and not to the row of the screen.
  rig.keys().key(keys::enter).key(keys::end).action([&] {
    attr_first_row = rig.t.screen().cell(9, 61).attr;   // item 5 after End with 8 rows
    attr_second_row = rig.t.screen().cell(16, 61).attr;  // item 12
  }).key(keys::f10);
  Ui ui = rig.ui();
  EXPECT_EQ(select_list(ui, 8, 60, 8, 1, items, "Drives", {}), std::vector<int>{1});
  EXPECT_EQ(attr_first_row, 0x17);
  EXPECT_EQ(attr_second_row, 0x17);  // the cursor row is not highlighted, only marked ones
}

TEST(Keys, ReadKeyTable) {
  struct Case {
    uint8_t ch, scan;
    KeySymbol sym;
  };
  // A character byte decides by itself, and the scan code counts where ch is 0. Function keys come
  // in two ranges: 0x3B to 0x45 give scan - 0x3A, so 0x44 is 10, and 0x54 to 0x67 give scan -
  // 0x49, so 0x67 is 30. Number 11 is therefore reached from both 0x45 and 0x54, while 0x85 is no
  // function key here.
  const Case cases[] = {
      {13, 0, {KeySym::cr}},         {27, 0, {KeySym::esc}},          {3, 0, {KeySym::break_}},
      {9, 0, {KeySym::tab}},         {8, 0, {KeySym::bdel}},          {127, 0, {KeySym::ctrlbdel}},
      {' ', 0, {KeySym::char_, 0, ' '}}, {'n', 0, {KeySym::char_, 0, 'n'}},
      {0, 0x0F, {KeySym::btab}},     {0, 0x53, {KeySym::del}},        {0, 0x52, {KeySym::ins}},
      {0, 0x48, {KeySym::up}},       {0, 0x50, {KeySym::down}},       {0, 0x4B, {KeySym::left}},
      {0, 0x4D, {KeySym::right}},    {0, 0x49, {KeySym::pgup}},       {0, 0x51, {KeySym::pgdn}},
      {0, 0x4F, {KeySym::end}},      {0, 0x47, {KeySym::home}},       {0, 0x73, {KeySym::ctrlleft}},
      {0, 0x74, {KeySym::ctrlright}}, {0, 0x75, {KeySym::ctrlend}},   {0, 0x76, {KeySym::ctrlpgdn}},
      {0, 0x77, {KeySym::ctrlhome}}, {0, 0x84, {KeySym::ctrlpgup}},   {0, 0x3B, {KeySym::fkey, 1}},
      {0, 0x44, {KeySym::fkey, 10}}, {0, 0x45, {KeySym::fkey, 11}},   {0, 0x54, {KeySym::fkey, 11}},
      {0, 0x67, {KeySym::fkey, 30}}, {0, 0x2E, {KeySym::colorkey}},   {0, 0x14, {KeySym::triv_key}},
      {0, 0x26, {KeySym::v_key}},    {0, 0x85, {KeySym::otherspec}},  {0, 0x1E, {KeySym::otherspec}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_symbol(c.ch, c.scan), c.sym) << int(c.ch) << "/" << std::hex << int(c.scan);
}

TEST(Menus, NormaliseAndTwoDigits) {
  // The first number is how many items are scrolled off above and the second the row of the bar,
  // which may come in outside the window. With 6 items in 4 rows, row 5 becomes row 3 with 2
  // scrolled off, which is still item index 5. Row -1 with 2 scrolled off scrolls back by one, and
  // positions beyond either end stop at the first or last item.
  EXPECT_EQ(normalise({0, 5}, 6, 4), (MenuPos{2, 3}));
  EXPECT_EQ(normalise({2, -1}, 6, 4), (MenuPos{1, 0}));
  EXPECT_EQ(normalise({0, -3}, 6, 4), (MenuPos{0, 0}));
  EXPECT_EQ(normalise({0, 7}, 6, 4), (MenuPos{2, 3}));
  EXPECT_EQ(normalise({0, 4}, 10, 4), (MenuPos{1, 3}));
  EXPECT_EQ(two_digits(3), "03");
  EXPECT_EQ(two_digits(12), "12");
  // The index counts from 0, unlike the result of bar_menu, and the typed letter may be small
  // although the item has a capital.
  EXPECT_EQ(hot_item({"       Yes", "       No"}, 'n'), 1);
  EXPECT_EQ(hot_item({"abc", "Xyz"}, 'a'), 0);  // no capital A: the first character in lower case
}

}  // namespace
