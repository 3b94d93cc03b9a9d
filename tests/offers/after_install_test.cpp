// The offers at the end of the installation and the closing message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "install/offers/after_install.h"
#include "install/offers/text_viewer.h"
#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "install/transfer/file_ops.h"
#include "tests/support/scripted_console.h"
#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;

// The congratulations over the title frame, the shadow still shown.
const std::string congratulations_screen = test_support::screen_with(test_support::title_frame_screen(), {
    {9, R"(
░░░░░│ Congratulations!  You've sucessfully installed Kelvo on your       │░░░░░
░░░░░│ hard drive. Now you are ready to start up Kelvo. Do this by        │░░░░░
░░░░░│ typing in KELV, and then pressing <Enter>.                         │░░░░░
)"}});

struct OfferRig : InstallerRig {
  OfferRig()
      : InstallerRig("diskette A: a\ndrive C: c\ndrive D: d\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n") {
    t.dir.folder("c/KELV/SUB");
    t.dir.folder("d/DATA");
    t.dos().change_directory("\\KELV");
  }
  void tool(const std::string& name, const std::string& body) {
    auto p = t.dir.file("c/KELV/" + name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  }
  std::string shot;
  // Answers the next offer after reading the screen.
  OfferRig& answer(platform::Key k) {
    keys().action([this] { shot = text(); }).key(k);
    return *this;
  }
};

TEST(Offers, ScreensAndMenus) {
  struct Case {
    const char* what;
    void (*offer)(Session&);
    const char* line;
    const char* menu_top;  // the menu's top frame line
    int menu_row, menu_col;
  };
  const Case cases[] = {
      {"program search", offers::offer_program_search, "drive(s) and build a list of popular programs so you can run",
       "┌──Load your programs?──┐", 14, 28},
      {"Database Manager", offers::offer_database_manager, "customize the built-in vocabulary and responses.",
       "┌──Run Database Manager?──┐", 13, 27},
      {"README", offers::offer_readme, "in the manual), read this file as soon as possible.", "┌──View README file now?──┐", 14, 25},
      {"Quick Tour", offers::offer_quick_tour, "to face with Kelvo.", "┌──Take the Quick Tour now?──┐", 14, 25},
  };
  for (const auto& c : cases) {
    OfferRig rig;
    rig.t.dir.file("c/KELV/README", "text\r\n");
    rig.tool("TZ.EXE", "exit 0\n");
    uint8_t corner = 0;
    rig.keys().action([&] { corner = rig.t.screen().cell(c.menu_row, c.menu_col).ch; });
    rig.answer(keys::down).keys().key(keys::enter);
    c.offer(rig.s);
    EXPECT_NE(rig.shot.find(c.line), std::string::npos) << c.what << "\n" << rig.shot;
    EXPECT_NE(rig.shot.find(c.menu_top), std::string::npos) << c.what << "\n" << rig.shot;
    EXPECT_EQ(corner, 0xDA) << c.what;
    EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main) << c.what;
    EXPECT_EQ(rig.keys().keys_left(), 0u) << c.what;
  }
}

TEST(Offers, MissingReadmeOrQuickTourAsksNothing) {
  OfferRig rig;
  const std::string before = rig.text();
  offers::offer_readme(rig.s);
  offers::offer_quick_tour(rig.s);
  EXPECT_EQ(rig.text(), before);
}

TEST(Offers, ProgramSearchOutputIsTakenOverByTheShadow) {
  OfferRig rig;
  rig.tool("FINDORAX.EXE", "printf '\\033[2J\\033[7;1H%s' 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX'\n");
  rig.keys().key(keys::enter);
  offers::offer_program_search(rig.s);
  EXPECT_EQ(rig.t.screen().cell(6, 75), (platform::Cell{'X', 0x08})) << "the tool's character in the shadow colour";
  EXPECT_EQ(rig.t.screen().cell(5, 5).ch, 0xDA);
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

// Tools that move DOS elsewhere (C: to its root, then drive D: and a directory of it):
// the installation directory is current again afterwards.
TEST(Offers, ProgramSearchAndDatabaseManagerGiveTheDriveAndDirectoryBack) {
  struct Case {
    const char* tool;
    void (*offer)(Session&);
  };
  for (const Case& c : {Case{"FINDORAX.BAT", offers::offer_program_search}, Case{"TESSELOR.BAT", offers::offer_database_manager}}) {
    OfferRig rig;
    rig.t.dir.file(std::string("c/KELV/") + c.tool, "@CD \\\r\n@D:\r\n@CD DATA\r\n");
    rig.keys().key(keys::enter);
    c.offer(rig.s);
    EXPECT_EQ(transfer::current_dir(rig.t.dos()), "C:\\KELV") << c.tool;
    EXPECT_EQ(rig.t.dos().current_directory(3), "DATA") << c.tool << ": the tool did move";
  }
}

// The numbers of the "line N" lines the README viewer shows, top to bottom.
std::vector<int> shown_lines(const std::string& screen) {
  std::vector<int> numbers;
  for (std::size_t at = screen.find("│line "); at != std::string::npos; at = screen.find("│line ", at + 1))
    numbers.push_back(std::atoi(screen.c_str() + at + std::string("│line ").size()));
  return numbers;
}

std::vector<int> numbers_from(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(Offers, ReadmeViewerScrollsAndRestoresTheStatusLine) {
  OfferRig rig;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + (i == 3 ? "\tafter a tab" : "") + "\r\n";
  text += std::string(100, 'w') + "END\r\n";
  rig.t.dir.file("c/KELV/README", text);
  std::vector<std::string> shots;
  auto grab = [&] { shots.push_back(rig.text()); };
  rig.keys().key(keys::enter)
      .action(grab).key(keys::pgdn)
      .action(grab).key(keys::end)
      .action(grab).key(keys::right).key(keys::right).key(keys::right).key(keys::right)
      .action(grab).key(keys::f10);
  offers::offer_readme(rig.s);
  ASSERT_EQ(shots.size(), 4u);  // at the top, after PgDn, after End, after four Rights
  EXPECT_NE(shots[0].find("┌────────────────────────────────VIEW README─────────────────────────────────┐"), std::string::npos) << shots[0];
  EXPECT_NE(shots[0].find("│line 3  after a tab"), std::string::npos) << shots[0];
  EXPECT_NE(shots[0].find("< ↑,↓,←,→,PgUp,PgDn > Scroll"), std::string::npos);
  EXPECT_NE(shots[1].find("│line 20 "), std::string::npos) << "PgDn moves a window's height";
  EXPECT_NE(shots[2].find("│line 23 "), std::string::npos) << "End shows the last lines";
  EXPECT_EQ(shots[2].find("wwwwEND"), std::string::npos);
  EXPECT_NE(shots[3].find("wwwwEND"), std::string::npos) << "Right reaches what is wider than the window";
  // The window holds 19 lines: a page is exactly that, and End leaves the last line at the bottom.
  EXPECT_EQ(shown_lines(shots[0]), numbers_from(1, 19));
  EXPECT_EQ(shown_lines(shots[1]), numbers_from(20, 38)) << "PgDn moves a window's height";
  EXPECT_EQ(shown_lines(shots[2]), numbers_from(23, 40)) << "the last 19 lines: 23 to 40 and the wide one";
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::readme));
  EXPECT_EQ(test_support::screen_row(rig.t.screen(), 23).find("Press"), std::string::npos) << "the status line holds shading";
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

// A file of exactly two windows' height: PgDn reaches the second page and stops there,
// PgUp comes back to the first, Down and Up move one line.
TEST(Offers, ReadmeViewerPagesAFileOfTwoWindowsExactly) {
  OfferRig rig;
  std::string text;
  for (int i = 1; i <= 38; ++i) text += "line " + std::to_string(i) + "\r\n";
  rig.t.dir.file("c/KELV/README", text);
  std::vector<std::vector<int>> shown;
  auto grab = [&] { shown.push_back(shown_lines(rig.text())); };
  rig.keys().key(keys::enter)
      .action(grab).key(keys::pgdn)
      .action(grab).key(keys::pgdn)
      .action(grab).key(keys::pgup)
      .action(grab).key(keys::down)
      .action(grab).key(keys::up)
      .action(grab).key(keys::f10);
  offers::offer_readme(rig.s);
  const std::vector<std::vector<int>> expected = {numbers_from(1, 19), numbers_from(20, 38), numbers_from(20, 38),
                                                  numbers_from(1, 19), numbers_from(2, 20), numbers_from(1, 19)};
  EXPECT_EQ(shown, expected);
}

TEST(Offers, UnreadableReadmeClosesTheViewerQuietly) {
  OfferRig rig;
  auto p = rig.t.dir.file("c/KELV/README", "text");
  // The file goes away after the question: it can no longer be read when the viewer opens.
  rig.keys().action([&] { std::filesystem::remove(p); }).key(keys::enter);
  offers::offer_readme(rig.s);
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::readme));
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
  EXPECT_EQ(test_support::screen_row(rig.t.screen(), 23).find("Press"), std::string::npos);
}

TEST(Offers, CongratulationsScreenWithKelvReversed) {
  InstallerRig rig;
  offers::show_congratulations(rig.s);
  EXPECT_EQ(test_support::screen_diff(rig.text(), test_support::expected(congratulations_screen)), "");
  for (int c = 17; c <= 20; ++c) EXPECT_EQ(rig.t.screen().cell(11, c).attr, 0x78) << c;
  EXPECT_EQ(rig.t.screen().cell(11, 16).attr, 0x17);
  EXPECT_EQ(rig.t.screen().cell(11, 21).attr, 0x17);
}

}  // namespace
