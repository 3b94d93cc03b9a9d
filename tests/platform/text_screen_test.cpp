#include "platform/pc/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A run of cells is what a cell at a time would be, in the row, at its end, past it
// and off the screen, on another page too; only changed cells count as changes.
TEST(TextScreen, ARunOfCellsIsWhatOneCellAtATimeIs) {
  struct Case {
    int row, col, cells;
    uint8_t page;
  };
  const Case cases[] = {{3, 10, 20, 0}, {0, 0, 80, 0}, {24, 70, 10, 0}, {5, 75, 10, 0},
                        {-1, 0, 5, 0},  {25, 0, 5, 0}, {7, -3, 6, 0},   {12, 40, 30, 7}};
  for (const Case& c : cases) {
    TextScreen runs(mode_colour_text), singles(mode_colour_text);
    runs.set_active_page(c.page);
    singles.set_active_page(c.page);
    std::vector<Cell> cells;
    for (int k = 0; k < c.cells; ++k) cells.push_back(Cell{static_cast<uint8_t>('a' + k % 26), static_cast<uint8_t>(k % 3 ? 0x1E : 0x07)});
    const uint64_t runs_before = runs.generation(), singles_before = singles.generation();
    runs.write_cells(c.row, c.col, cells);
    for (int k = 0; k < c.cells; ++k) singles.set_cell(c.row, c.col + k, cells[static_cast<std::size_t>(k)]);
    EXPECT_EQ(runs.generation() - runs_before, singles.generation() - singles_before) << c.row << "," << c.col;
    std::vector<Cell> back(static_cast<std::size_t>(c.cells));
    runs.read_cells(c.row, c.col, back);
    for (int k = 0; k < c.cells; ++k) {
      EXPECT_EQ(back[static_cast<std::size_t>(k)], singles.cell(c.row, c.col + k)) << c.row << "," << c.col + k;
    }
    for (int r = 0; r < screen_rows; ++r)
      for (int col = 0; col < screen_cols; ++col) ASSERT_EQ(runs.cell(r, col), singles.cell(r, col)) << r << "," << col;
  }
}

// A text given whole is what its characters one by one would be: runs in the row, a
// run up to the last column and the wrap past it, CR, LF, BS and BEL, the scroll at the
// bottom, a cell already holding the character, a cursor off the screen.
TEST(TextScreen, ATextIsWhatItsCharactersOneByOneAre) {
  struct Case {
    int row, col;
    std::string text;
  };
  const Case cases[] = {{3, 10, "  F00001.TXT - Melted\r\n"},
                        {24, 70, "0123456789abcdef"},
                        {24, 0, std::string(80, 'x') + "y\r\nz"},
                        {10, 5, "ab\bc\x07d\rE"},
                        {0, 0, "same"},
                        {30, 0, "off"}};
  for (const Case& c : cases) {
    TextScreen whole(mode_colour_text), singles(mode_colour_text);
    for (TextScreen* s : {&whole, &singles}) {
      s->set_cell(c.row < 25 ? c.row : 0, 0, Cell{'s', 0x1E});  // "same" meets an 's' already there
      s->set_cursor({c.row, c.col});
    }
    int bells = 0;
    whole.on_bell = singles.on_bell = [&] { ++bells; };
    const uint64_t whole_before = whole.generation(), singles_before = singles.generation();
    whole.teletype_text(c.text);
    for (char ch : c.text) singles.teletype(static_cast<uint8_t>(ch));
    EXPECT_EQ(whole.generation() - whole_before, singles.generation() - singles_before) << c.text;
    EXPECT_EQ(whole.cursor(), singles.cursor()) << c.text;
    EXPECT_EQ(bells % 2, 0) << c.text;
    for (int r = 0; r < screen_rows; ++r)
      for (int col = 0; col < screen_cols; ++col) ASSERT_EQ(whole.cell(r, col), singles.cell(r, col)) << c.text;
  }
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
