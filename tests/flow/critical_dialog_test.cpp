#include "install/flow/critical_dialog.h"

#include <gtest/gtest.h>

#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "platform/console/scripted_console.h"
#include "platform/dos_error.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;
using test_support::expected;

const char* const write_protected_screen = R"(
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The disk is write protected!                                            │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│                                ┌────┐                                    │░░
░░│> I cannot complete your task...│Okay│                                    │░░
░░│                                └────┘                                    │░░
░░└──────────────────────────────────────────────────────────────────────────┘░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 01░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
)";
const char* const not_ready_screen = R"(
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The drive does not have a disk in it!                                   │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│          ┌──────────────────────────────────────────────────┐            │░░
░░│> I should│stop what I am trying to do.                      │            │░░
░░│          │try it again (You must place a disk in the drive.)│            │░░
░░└──────────└──────────────────────────────────────────────────┘────────────┘░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 02░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
)";
const char* const not_formatted_screen = R"(
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The disk is probably not formatted!                                     │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│                                 ┌────┐                                   │░░
░░│> I cannot work with this disk...│Okay│                                   │░░
░░│                                 └────┘                                   │░░
░░└──────────────────────────────────────────────────────────────────────────┘░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 01░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
)";
const char* const other_error_screen = R"(
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│>                                                                         │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│          ┌─────────────────────┐                                         │░░
░░│> I should│stop what I am doing.│                                         │░░
░░│          │try it again.        │                                         │░░
░░└──────────└─────────────────────┘─────────────────────────────────────────┘░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 02░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
)";

struct DialogCase {
  uint8_t code;
  const char* screen;
  std::vector<platform::Key> keys;
  int answer;
  // The menu window: top, left, height, width.
  int top, left, height, width;
};

TEST(CriticalDialog, FourVariantsAndTheirAnswers) {
  const DialogCase cases[] = {
      {0x00, write_protected_screen, {keys::enter}, 0, 12, 35, 3, 6},
      {0x02, not_ready_screen, {keys::down, keys::enter}, 1, 12, 13, 4, 52},
      {0x0C, not_formatted_screen, {keys::esc}, 0, 12, 36, 3, 6},
      {0x04, other_error_screen, {keys::enter}, 0, 12, 13, 4, 23},
  };
  for (const auto& c : cases) {
    InstallerRig rig;
    const std::string before = rig.text();
    std::string shown;
    bool shadow_open = false;
    int menu_left = -1;
    uint8_t corner = 0;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (i == 0)
        rig.keys().action([&] {
          shown = rig.text();
          shadow_open = rig.s.windows.window_exists(screen::window_no::menu_shadow);
          menu_left = rig.t.screen().cell(c.top, c.left).ch == 0xDA ? c.left : -1;
          corner = rig.t.screen().cell(c.top + c.height - 1, c.left + c.width - 1).ch;
        });
      rig.keys().key(c.keys[i]);
    }
    EXPECT_EQ(critical_dialog(rig.s, c.code, 1, 0), c.answer) << int(c.code);
    EXPECT_EQ(test_support::screen_diff(shown, expected(c.screen)), "") << int(c.code);
    EXPECT_TRUE(shadow_open);
    EXPECT_EQ(menu_left, c.left) << int(c.code);
    EXPECT_EQ(corner, 0xD9) << "menu bottom-right corner, code " << int(c.code);
    EXPECT_EQ(rig.s.db.critical, (Chain<Critical>{{static_cast<int16_t>(c.answer)}}));
    // What lay beneath comes back; the status line now shows the standard text, as after every menu.
    auto without_status = [](const std::string& text) {
      std::string out;
      std::size_t at = 0;
      for (int row = 0; row < 25; ++row) {
        std::size_t end = text.find('\n', at);
        if (row != 23) out += text.substr(at, end - at) + "\n";
        at = end + 1;
      }
      return out;
    };
    EXPECT_EQ(without_status(rig.text()), without_status(before)) << int(c.code);
    EXPECT_NE(rig.text().find(">>         Press <Ctrl><Break> to Abort          <<"), std::string::npos);
    EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
    EXPECT_EQ(rig.keys().beeps(), 1);
  }
}

TEST(CriticalDialog, WithoutColourSchemeOrStatusLineUsesDefaultsAndOpensItsOwn) {
  InstallerRig rig(test_support::basic_profile(), false);
  rig.s.db.dbw.clear();
  uint8_t box_attr = 0, backdrop_attr = 0, status_attr = 0;
  rig.keys().action([&] {
    box_attr = rig.t.screen().cell(9, 10).attr;
    backdrop_attr = rig.t.screen().cell(0, 0).attr;
    status_attr = rig.t.screen().cell(23, 70).attr;
  }).key(keys::enter);
  critical_dialog(rig.s, 0x02, 1, 0);
  EXPECT_EQ(box_attr, 0x07);
  EXPECT_EQ(backdrop_attr, 0x70);
  EXPECT_EQ(status_attr, 0x70);
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::status));
}

TEST(CriticalDialog, ClosesTheReadmeViewerFirst) {
  InstallerRig rig;
  rig.s.windows.open_window({screen::window_no::readme, 0x17, 0x17, "VIEW README", 1, 1, 21, 78});
  rig.keys().key(keys::enter);
  critical_dialog(rig.s, 0x00, 2, 0);
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::readme));
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

// A real file operation on an empty diskette drive brings up the dialog inside the call.
TEST(CriticalDialog, RetryAfterTheDisketteIsPutInSucceeds) {
  InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  rig.t.dir.file("a/INSTALL.EXE", "");
  rig.keys().key(keys::down).action([&] { rig.t.pc->drives().find(0)->next_diskette(); }).key(keys::enter);
  platform::FindState st;
  EXPECT_EQ(rig.s.sys.dos.find_first("A:\\INSTALL.EXE", 0, st).name, "INSTALL.EXE");
  EXPECT_EQ(rig.s.db.critical, (Chain<Critical>{{1}}));
  EXPECT_EQ(rig.s.sys.machine.break_mode(), platform::BreakMode::normal) << "the dialog restores the mode it found";
}

TEST(CriticalDialog, StopMakesTheCallFailAndTheNextStopIfCriticalTerminates) {
  InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  rig.keys().key(keys::enter);  // "stop what I am trying to do."
  platform::FindState st;
  try {
    rig.s.sys.dos.find_first("A:\\*.*", 0, st);
    FAIL() << "the call should fail";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), 0x15);
  }
  EXPECT_THROW(stop_if_critical(rig.s), InstallTerminated);
}

}  // namespace
