// What the PC shows beside its screen: the diskette in each drive, and screenshots
// of the screen as text and as an SVG picture.
#include <gtest/gtest.h>

// g++ 12 with the address sanitizer sees an uninitialised std::function inside
// <regex>'s own compiler where there is none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "platform/cp437.h"
#include "platform/pc/drives/diskette_label.h"
#include "platform/pc/screen/screen_picture.h"
#include "platform/pc/screen/screenshot.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::pc;
using platform::Cell;

TEST(DisketteStatus, TitleTexts) {
  const std::pair<std::vector<DriveShown>, const char*> cases[] = {
      {{{'A', "Kelvo System Disk", 2, 4}}, "A: Kelvo System Disk (2 of 4)"},
      {{{'A', std::nullopt, 0, 4}}, "A: no diskette"},
      {{{'A', "install", 1, 1}, {'B', "Support Programs-2 Disk", 4, 4}},
       "A: install (1 of 1)   B: Support Programs-2 Disk (4 of 4)"},
      {{}, ""},
  };
  for (const auto& [drives, text] : cases) EXPECT_EQ(diskette_status_text(drives), text);
  Medium m;
  m.folder = "/x/disks/system/";
  EXPECT_EQ(diskette_label(m), "system");  // no label: the folder's name
  EXPECT_EQ(diskette_label(m, "NO NAME"), "system") << "the label formatting gives where none was asked for";
  EXPECT_EQ(diskette_label(m, "SYSTEM"), "SYSTEM") << "an image's own label";
  m.label = "Kelvo System Disk";
  EXPECT_EQ(diskette_label(m, "SYSTEM"), "Kelvo System Disk");
}

// The PC shows the diskettes at the start and after each change, by the profile's
// labels; Ctrl-F5 writes the screen into the profile's folder without changing it.
TEST(DisketteStatus, ShownAtTheStartAndAfterEachChangeAndScreenshotsLeaveTheScreen) {
  test_support::TestPc t(
      "display colour\ndiskette-drives 2\ndiskette A: a label=\"Install Disk\"\ndiskette A: b\n"
      "diskette B: b\ninserted B: none\ndrive C: c\nstart C:\\\nscreenshots shots\n");
  EXPECT_EQ(t.console->beside(), "A: Install Disk (1 of 2)   B: no diskette");
  t.screen().set_cell(3, 4, Cell{'K', 0x1E});
  const std::string before = test_support::screen_text(t.screen());
  t.console->pc_key(platform::console::EventKind::next_diskette).pc_key(platform::console::EventKind::screenshot);
  t.console->key(platform::console::keys::enter);
  t.pc->keyboard().wait_key();
  EXPECT_EQ(t.console->beside(), "A: b (2 of 2)   B: b (1 of 1)");
  EXPECT_EQ(test_support::screen_text(t.screen()), before);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(t.dir.path() / "shots")) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(std::regex_match(files[0].string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.svg)"))) << files[0];
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "shots" / files[1]), screen_text(t.screen()));
}

// A screen with every kind of cell: text, line drawing, shades, blocks, a bar, blinking.
void fill(platform::Video& screen) {
  const char* rows[] = {("\xC9\xCD\xCD\xD1\xBB Kelvo <&> \x81" "ber"), "\xBA\xB0\xB1\xB2\xB3 \xDB\xDC\xDD\xDE\xDF",
                        "\xC8\xCD\xCD\xCF\xBC \x18\x19 ok"};
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c) screen.set_cell(r, c, Cell{' ', 0x17});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; rows[r][c]; ++c) screen.set_cell(r + 2, c + 1, Cell{static_cast<uint8_t>(rows[r][c]), 0x1F});
  for (int c = 10; c < 20; ++c) screen.set_cell(10, c, Cell{static_cast<uint8_t>('A' + c - 10), 0xF8});
  screen.set_cursor({10, 10});
}

std::string unescape(std::string s) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

// The characters of each cell in its row's text, the runs in their colours; the
// cells' backgrounds as rectangles; the line drawing as shapes.
TEST(ScreenPicture, TheTextIsTheScreenAndTheSvgHoldsEveryCellsCharacterAndColour) {
  platform::pc::TextScreen screen(platform::mode_colour_text);
  fill(screen);
  const std::string text = screen_text(screen);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1),
            "\n\n ╔══╤╗ Kelvo <&> über\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);

  const std::string svg = screen_svg(screen);
  const std::regex row_re(R"re(<text y="(\d+)" x="([0-9 ]+)">(.*?)</text>)re");
  const std::regex span_re(R"re(<tspan (?:fill="(#[0-9A-F]{6})"(?: class="k")?|class="h")>(.*?)</tspan>)re");
  int rows = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), row_re); it != std::sregex_iterator(); ++it, ++rows) {
    const std::string body = (*it)[3];
    std::string row_chars;
    int col = 0;
    for (auto s = std::sregex_iterator(body.begin(), body.end(), span_re); s != std::sregex_iterator(); ++s) {
      const std::string chars = unescape((*s)[2]);
      const std::string fill = (*s)[1];
      row_chars += chars;
      for (std::size_t i = 0; i < chars.size(); ++col) {
        i += (static_cast<uint8_t>(chars[i]) < 0x80) ? 1 : (static_cast<uint8_t>(chars[i]) < 0xE0 ? 2 : 3);
        const Cell cell = screen.cell(rows, col);
        if (fill.empty()) continue;  // drawn as a shape
        EXPECT_EQ(fill, (cell.attr & 0x0F) == 0x0F ? "#FFFFFF" : (cell.attr & 0x0F) == 8 ? "#555555" : "#AAAAAA")
            << rows << "," << col;
      }
    }
    std::string want;
    for (int c = 0; c < platform::screen_cols; ++c) want += platform::cp437_to_utf8(screen.cell(rows, c).ch);
    EXPECT_EQ(row_chars, want) << "row " << rows;
    EXPECT_EQ(col, platform::screen_cols);
  }
  EXPECT_EQ(rows, platform::screen_rows);
  // The blinking bar: light grey behind, blinking dark grey text; blue elsewhere.
  EXPECT_NE(svg.find("<rect x=\"100\" y=\"200\" width=\"100\" height=\"20\" fill=\"#AAAAAA\"/>"), std::string::npos);
  EXPECT_NE(svg.find("<tspan fill=\"#555555\" class=\"k\">ABCDEFGHIJ</tspan>"), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"800\" height=\"20\" fill=\"#0000AA\"/>"), std::string::npos);
  // The double corner's outer strokes meet at its top left, 3 units from the middle.
  EXPECT_NE(svg.find("<rect x=\"12\" y=\"47\" width=\"8\" height=\"2\" fill=\"#FFFFFF\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect x=\"12\" y=\"47\" width=\"2\" height=\"13\" fill=\"#FFFFFF\"/>"), std::string::npos);
  EXPECT_NE(svg.find("id=\"cursor\""), std::string::npos);
}

TEST(Screenshot, TwoInOneSecondBothStayAndAFolderThatCannotBeMadeLeavesNothing) {
  test_support::TempDir dir;
  platform::pc::TextScreen screen(platform::mode_mono_text);
  fill(screen);
  const fs::path folder = dir.path() / "new" / "shots";
  EXPECT_EQ(write_screenshot(screen, folder, "2026-12-24_17-30-05"), folder / "2026-12-24_17-30-05.svg");
  test_support::TempDir other;
  EXPECT_EQ(write_screenshot(screen, folder, "2026-12-24_17-30-05"), folder / "2026-12-24_17-30-05-2.svg");
  dir.file("new/shots/x-3.txt", "taken");
  EXPECT_EQ(write_screenshot(screen, folder, "x"), folder / "x.svg");
  EXPECT_EQ(write_screenshot(screen, folder, "x"), folder / "x-2.svg");
  EXPECT_EQ(write_screenshot(screen, folder, "x"), folder / "x-4.svg");  // x-3.txt is someone else's
  EXPECT_EQ(test_support::read_host_file(folder / "x-3.txt"), "taken");
  EXPECT_FALSE(fs::exists(folder / "x-3.svg"));
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    ++count;
    EXPECT_NE(e.path().filename().string()[0], '.') << "a work file was left: " << e.path();
  }
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(test_support::read_host_file(folder / "x-4.txt"), screen_text(screen));
  EXPECT_EQ(test_support::read_host_file(folder / "x-4.svg"), screen_svg(screen));

  dir.file("file", "");
  EXPECT_THROW(write_screenshot(screen, dir.path() / "file" / "shots", "y"), std::runtime_error);
  EXPECT_EQ(screenshot_name(0).size(), std::string("1970-01-01_00-00-00").size());
}

}  // namespace
