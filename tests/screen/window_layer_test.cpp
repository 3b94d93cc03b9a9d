/*
 * Checks a window layer by the cells it leaves on a PC's screen and by the text it reports. Each
 * test builds its own Layer, opens windows from a WindowSpec, then writes to, scrolls, raises or
 * closes them. Output goes to the current window, at rows and columns counted from that window's
 * corner, while screen checks use absolute positions: column 2 of a window whose left is 2 is
 * screen column 4. Calls that do not fit must throw ScreenError.
 */
#include "install/screen/window_layer.h"

#include <gtest/gtest.h>

#include "tests/support/test_pc.h"

namespace {

using namespace install::screen;
using platform::Cell;
using test_support::TestPc;

// w is built from the screen and machine reached through t, so t has to be declared first: members
// are made in this order and destroyed in reverse.
struct Layer {
  TestPc t{test_support::basic_profile()};
  WindowLayer w{t.pc->screen(), t.pc->machine()};
  Cell at(int r, int c) { return t.pc->screen().cell(r, c); }
};

TEST(WindowLayer, WriteFieldPadsOrCutsAndKeepsAttributes) {
  Layer l;
  l.w.open_window({10, 0x17, 0, "", 2, 2, 3, 10});
  // Colours window columns 2 to 4 ahead of the text. 'c' lands in column 2 and must take on 0x4E,
  // while 'f' in column 5 keeps the window's 0x17.
  l.w.set_field_attr(0, 2, 3, 0x4E);
  l.w.write_field(0, 0, 6, "abcdefghij");
  l.w.write_field(1, 0, 6, "xy");
  EXPECT_EQ(l.w.window_text(), "abcdef\nxy\n");
  EXPECT_EQ(l.at(2, 4), (Cell{'c', 0x4E}));
  EXPECT_EQ(l.at(2, 7), (Cell{'f', 0x17}));
  EXPECT_EQ(l.at(3, 4), (Cell{' ', 0x17}));
}

// One pass gives the cells that a colour, the text and a lighted span give one after
// the other, on the top window and on one beneath another.
TEST(WindowLayer, LitFieldIsTheTextAndBothColoursInOnePass) {
  for (bool covered : {false, true}) {
    Layer one, three;
    for (Layer* l : {&one, &three}) {
      l->w.open_window({10, 0x17, 0, "", 2, 2, 3, 10});
      // The marks fill columns 0 to 7, so missing padding would show, as would a write outside the
      // field's columns 1 to 6.
      l->w.write_field(0, 0, 8, "########");
      if (covered) {
        // Hides screen columns 6 to 9, which cuts through both the field (3 to 8) and the lighted
        // span (5 to 7).
        l->w.open_window({11, 0x20, 0, "", 0, 6, 5, 4});
        l->w.select_window_in_place(10);
      }
    }
    // The span's start counts from the field, not from the window: 1 + 2 = 3, the column the
    // separate call below uses.
    one.w.write_lit_field(0, 1, 6, "abc", 0x1E, 2, 3, 0x70);
    three.w.set_field_attr(0, 1, 6, 0x1E);
    three.w.write_field(0, 1, 6, "abc");
    three.w.set_field_attr(0, 3, 3, 0x70);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(one.at(2, c), three.at(2, c)) << "column " << c << (covered ? " covered" : "");
    if (covered) one.w.close_window(11, true), three.w.close_window(11, true);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(one.at(2, c), three.at(2, c)) << "column " << c << " uncovered";
  }
  Layer l;
  l.w.open_window({10, 0x17, 0, "", 2, 2, 3, 10});
  EXPECT_THROW(l.w.write_lit_field(0, 0, 6, "abc", 0x1E, 5, 4, 0x70), ScreenError);
}

TEST(WindowLayer, FrameAndCentredTitleCutToTheInside) {
  Layer l;
  l.w.open_window({11, 0x17, 0x1F, "A title far too long", 0, 0, 3, 8});
  // Eight columns less two corners leave six for the title. size() counts UTF-8 bytes, 12 here,
  // not screen columns.
  const std::string first = "┌A titl┐";
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 0).substr(0, first.size()), first);
  EXPECT_EQ(l.at(0, 0).attr, 0x1F);
  EXPECT_EQ(l.at(1, 1), (Cell{' ', 0x17}));
  l.w.open_window({12, 0x17, 0x1F, "ab", 5, 0, 3, 8});
  const std::string second = "┌──ab──┐";  // (6 - 2) / 2 = 2 lines before the title
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 5).substr(0, second.size()), second);
}

TEST(WindowLayer, CloseRepaintsOrLeavesTheContents) {
  Layer l;
  l.w.open_window({1, 0x07, 0, "", 0, 0, 25, 80});
  l.w.write_field(5, 5, 3, "bgx");
  l.w.open_window({2, 0x17, 0, "", 5, 5, 2, 4});
  l.w.write_field(0, 0, 4, "TOP1");
  l.w.close_window(2, true);
  EXPECT_EQ(l.at(5, 5), (Cell{'b', 0x07}));
  EXPECT_EQ(l.w.current_window(), 1);
  l.w.open_window({3, 0x17, 0, "", 5, 5, 2, 4});
  l.w.write_field(0, 0, 4, "STAY");
  l.w.close_window(3, false);
  EXPECT_EQ(l.at(5, 5), (Cell{'S', 0x17}));
  l.w.close_window(99, true);  // not open: ignored
  EXPECT_EQ(l.w.current_window(), 1);
}

TEST(WindowLayer, ClosingAWindowBelowOthersKeepsTheOnesAbove) {
  Layer l;
  l.w.open_window({1, 0x07, 0, "", 0, 0, 10, 20});
  l.w.write_field(0, 0, 20, "....................");
  l.w.open_window({2, 0x30, 0, "", 0, 0, 1, 10});  // below
  l.w.write_field(0, 0, 10, "lowerlower");
  l.w.open_window({3, 0x40, 0, "", 0, 5, 1, 10});  // above, overlapping
  l.w.write_field(0, 0, 10, "UPPERUPPER");
  // Only columns 0 to 4 of window 2 were in view. They return to window 1's dots, and window 3
  // keeps columns 5 to 14.
  l.w.close_window(2, true);
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 0).substr(0, 20), ".....UPPERUPPER.....");
  l.w.close_window(3, true);
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 0).substr(0, 20), "....................");
}

TEST(WindowLayer, SelectBringsToTheFrontAndOutputToACoveredWindowWaits) {
  Layer l;
  l.w.open_window({1, 0x07, 0, "", 0, 0, 1, 10});
  l.w.open_window({2, 0x17, 0, "", 0, 5, 1, 10});
  l.w.write_field(0, 0, 3, "two");
  l.w.select_window(1);
  // Window 1 now covers columns 5 to 9 and with them "two", which must come back when window 2 is
  // raised.
  l.w.write_field(0, 0, 10, "onexxxxxxx");
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 0).substr(0, 15), "onexxxxxxx     ");
  l.w.select_window(2);
  EXPECT_EQ(test_support::screen_row(l.t.pc->screen(), 0).substr(0, 15), "onexxtwo       ");
}

TEST(WindowLayer, ScrollAndNewline) {
  Layer l;
  l.w.open_window({1, 0x17, 0, "", 0, 0, 3, 5});
  l.w.write_field(0, 0, 5, "row0");
  l.w.write_field(1, 0, 5, "row1");
  l.w.scroll_window(1, 0);
  EXPECT_EQ(l.w.window_text(), "row1\n\n");
  l.w.scroll_window(-1, 0);
  EXPECT_EQ(l.w.window_text(), "\nrow1\n");
  l.w.set_cursor(2, 3);
  l.w.write_newline();
  EXPECT_EQ(l.w.window_text(), "row1\n\n");  // a newline on the last row scrolls
}

TEST(WindowLayer, ProgrammingErrorsStopWithAReport) {
  Layer l;
  // Refused in turn: numbers 0 and 128, a top above the screen, 24 + 2 = 26 rows of 25, 79 + 2 =
  // 81 columns of 80, and a frame two rows high, which leaves no row inside.
  const WindowSpec bad[] = {{0, 7, 0, "", 0, 0, 1, 1},   {128, 7, 0, "", 0, 0, 1, 1}, {5, 7, 0, "", -1, 0, 2, 2},
                            {5, 7, 0, "", 24, 0, 2, 2},   {5, 7, 0, "", 0, 79, 1, 2},  {5, 7, 7, "", 0, 0, 2, 5}};
  for (const auto& shape : bad) EXPECT_THROW(l.w.open_window(shape), ScreenError) << shape.number << " " << shape.top;
  EXPECT_THROW(l.w.select_window(9), ScreenError);
  l.w.open_window({5, 7, 0, "", 0, 0, 2, 5});
  EXPECT_THROW(l.w.write_field(2, 0, 1, "x"), ScreenError);
  EXPECT_THROW(l.w.write_field(0, 3, 3, "x"), ScreenError);
  EXPECT_THROW(l.w.set_cursor(0, 6), ScreenError);
  try {
    l.w.write_field(0, 5, 1, "x");
  } catch (const ScreenError& e) {
    EXPECT_NE(std::string(e.what()).find("window 5"), std::string::npos) << e.what();
  }
}

}  // namespace
