/*
 * Drives the critical error dialog with scripted keys, first by direct calls and then through file
 * operations that meet an empty drive. The screen constants are whole pictures, compared with a
 * copy that a queued action takes while the dialog waits for a key. windows_come_back runs a step
 * with and without the dialog and compares screen, current window and open windows. Keys and
 * actions form one queue and have to be put into it before the call that opens the dialog, because
 * that call uses them up before it returns.
 */
#include "install/flow/critical_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "install/offers/after_install.h"
#include "install/dirload/directory_walk.h"
#include "install/flow/abort.h"
#include "install/transfer/archives.h"
#include "install/transfer/copy_engine.h"
#include "install/screen/furniture.h"
#include "tests/support/scripted_console.h"
#include "platform/dos_error.h"
#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;
using test_support::expected;

// The number before a block is the screen row, counted from 0, on which its first line is laid:
// the box covers rows 8 to 15 and the status line is row 23. The menu starts right behind its
// sentence: text column 3 plus 32 characters gives column 35.
const std::string write_protected_screen = test_support::screen_with(test_support::shaded_screen(), {
    {8, R"(
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The disk is write protected!                                            │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│                                ┌────┐                                    │░░
░░│> I cannot complete your task...│Okay│                                    │░░
░░│                                └────┘                                    │░░
░░└──────────────────────────────────────────────────────────────────────────┘░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 01░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});
const std::string not_ready_screen = test_support::screen_with(test_support::shaded_screen(), {
    {8, R"(
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The drive does not have a disk in it!                                   │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│          ┌──────────────────────────────────────────────────┐            │░░
░░│> I should│stop what I am trying to do.                      │            │░░
░░│          │try it again (You must place a disk in the drive.)│            │░░
░░└──────────└──────────────────────────────────────────────────┘────────────┘░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 02░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});
// The sentence is one character longer than that of the write-protected box, which moves the menu
// from column 35 to 36.
const std::string not_formatted_screen = test_support::screen_with(test_support::shaded_screen(), {
    {8, R"(
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│> The disk is probably not formatted!                                     │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│                                 ┌────┐                                   │░░
░░│> I cannot work with this disk...│Okay│                                   │░░
░░│                                 └────┘                                   │░░
░░└──────────────────────────────────────────────────────────────────────────┘░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 01░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});
// A code without a text of its own leaves the message line empty behind the > and still offers
// both stop and retry.
const std::string other_error_screen = test_support::screen_with(test_support::shaded_screen(), {
    {8, R"(
░░┌───────────────────────────────SYSTEM ERROR───────────────────────────────┐░░
░░│                                                                          │░░
░░│>                                                                         │░░
░░│══════════════════════════════════════════════════════════════════════════│░░
░░│          ┌─────────────────────┐                                         │░░
░░│> I should│stop what I am doing.│                                         │░░
░░│          │try it again.        │                                         │░░
░░└──────────└─────────────────────┘─────────────────────────────────────────┘░░
)"},
    {23, R"(
░< ↑↓ > SCROLL░░░░░░░░░░░░░░░░░░░01 out of 02░░░░░░░░░░░░░░░░░░░░<ENTER> SELECT░
)"}});

struct DialogCase {
  uint8_t code;
  std::string screen;
  std::vector<platform::Key> keys;
  // The index of the chosen line counted from 0: 0 for stop or Okay, 1 for trying again.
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
    // A new rig for each case, so that the beep count, the critical facts and the key queue start
    // afresh; the checks for a single beep and a single fact depend on it.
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
          // 0xDA is the upper left corner ┌ in the PC character set and 0xD9 below is the lower
          // right ┘. menu_left stays -1 if the corner is not where the case expects it.
          menu_left = rig.t.screen().cell(c.top, c.left).ch == 0xDA ? c.left : -1;
          // The last row and column are start plus size minus 1. For code 0x02 that is row 12 + 4
          // - 1 = 15 and column 13 + 52 - 1 = 64.
          corner = rig.t.screen().cell(c.top + c.height - 1, c.left + c.width - 1).ch;
        });
      rig.keys().key(c.keys[i]);
    }
    EXPECT_EQ(critical_dialog(rig.s, c.code, 1, 0), c.answer) << int(c.code);
    EXPECT_EQ(test_support::screen_diff(shown, expected(c.screen)), "") << int(c.code);
    EXPECT_TRUE(shadow_open);
    EXPECT_EQ(menu_left, c.left) << int(c.code);
    EXPECT_EQ(corner, 0xD9) << "menu bottom-right corner, code " << int(c.code);
    // The answer is also left in the database as exactly one fact, which is where stop_if_critical
    // can find it after the failing call has returned.
    EXPECT_EQ(rig.s.db.critical, (Chain<Critical>{{static_cast<int16_t>(c.answer)}}));
    // What lay beneath comes back; the status line now shows the standard text, as after every menu.
    auto without_status = [](const std::string& text) {
      // Row 23 is cut from both texts, since the menu changes the status line and does not put the
      // old one back. The rest must match character by character.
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
  // Without dbw facts there is no colour to look up for a window, so the dialog has to fall back
  // on its own attributes.
  rig.s.db.dbw.clear();
  uint8_t box_attr = 0, backdrop_attr = 0, status_attr = 0;
  rig.keys().action([&] {
    // The three cells lie inside the box, on the backdrop outside it and on the status row. 07h is
    // light grey on black, 70h the reverse.
    box_attr = rig.t.screen().cell(9, 10).attr;
    backdrop_attr = rig.t.screen().cell(0, 0).attr;
    status_attr = rig.t.screen().cell(23, 70).attr;
  }).key(keys::enter);
  critical_dialog(rig.s, 0x02, 1, 0);
  EXPECT_EQ(box_attr, 0x07);
  EXPECT_EQ(backdrop_attr, 0x70);
  EXPECT_EQ(status_attr, 0x70);
  // The status line seen in the action was opened by the dialog itself, so it must be gone again;
  // one that was there before stays, as the cases above show.
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::status));
}

TEST(CriticalDialog, ClosesTheReadmeViewerFirst) {
  InstallerRig rig;
  // The viewer is the window on top when the dialog comes. It is closed for good and not opened
  // again afterwards, which leaves the main window current.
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
  // The order matters: the bar goes to "try it again", then the diskette goes in, then Enter sends
  // the answer. With the diskette put in after Enter, the repeated call would meet the empty drive
  // once more.
  rig.keys().key(keys::down).action([&] { rig.t.pc->drives().find(0)->next_diskette(); }).key(keys::enter);
  platform::FindState st;
  // The caller sees an ordinary result; the failure and the retry stay inside find_first.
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
    // 0x15 is DOS error 21, drive not ready. The stop reaches the caller as the error of the call
    // itself.
    EXPECT_EQ(e.code(), 0x15);
  }
  // The stop is remembered as Critical 0 beyond the failed call, so a caller that swallows the
  // DosError is still ended at its next check.
  EXPECT_THROW(stop_if_critical(rig.s), InstallTerminated);
}

// The dialog comes up inside whatever step makes the failing call. Each case runs a
// step twice, once with the drive empty at the call (the dialog, then "try it again"
// with the diskette put in) and once without; at the next look at the screen the two
// agree, except that the status line shows the standard text after the dialog's menu.
std::string row(const std::string& text, int n) {
  std::size_t at = 0;
  // Steps over n line ends, so rows count from 0. The text must have that many: a failed find
  // gives npos, and npos + 1 is 0, the top of the text again.
  for (int r = 0; r < n; ++r) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}
std::string without_row_23(const std::string& text) {
  std::string out;
  for (int r = 0; r < 25; ++r)
    if (r != 23) out += row(text, r) + "\n";
  return out;
}
const char* const standard_status = "░░░░░░░░░░░░░░>>         Press <Ctrl><Break> to Abort          <<░░░░░░░░░░░░░";

// What a step gets: the rig, a call that queues the dialog's answer at its place in
// the key script (nothing in the run without the dialog), and a call at the point
// where the screens are compared.
struct StepCalls {
  // The two calls below refer to locals of windows_come_back, so a step must not keep them beyond
  // its own run.
  InstallerRig& rig;
  bool with_dialog;
  // Has to be called between the keys that lead up to the failing call and those that come after
  // it; at any other place the answer would go to a different menu.
  std::function<void()> answer_dialog;
  std::function<void()> look;
};

struct Context {
  const char* what;
  std::string profile;
  // With -1 the drive starts filled and the step empties it itself; answer_dialog then puts the
  // diskette into A:.
  int empty_drive;  // the drive that is empty at the start in the run with the dialog; -1: none
  // A covered status line cannot show the standard text, so in that case row 23 must be the same
  // in both runs.
  bool status_covered;  // the status line lies beneath another window at the look
  std::function<void(StepCalls&)> step;
};

void windows_come_back(const Context& c) {
  // Index 0 holds the run without the dialog, which is the expected result, and index 1 the run
  // with it.
  std::string screens[2];
  int current[2] = {0, 0};
  std::vector<int> open[2];
  for (int with_dialog = 0; with_dialog < 2; ++with_dialog) {
    InstallerRig rig(c.profile);
    // max turns -1 into drive 0, so that answer_dialog has a drive to fill for a step that empties
    // A: itself.
    auto drive = rig.t.pc->drives().find(static_cast<uint8_t>(std::max(c.empty_drive, 0)));
    // Both runs use the same profile with the diskette in; the drive is emptied here, before the
    // step, so nothing else about the two rigs differs.
    if (with_dialog && c.empty_drive >= 0) drive->insert_diskette(std::nullopt);
    StepCalls calls{rig, with_dialog != 0,
                    [&, drive, with_dialog] {
                      if (!with_dialog) return;
                      // The action runs later, when the key queue reaches it and this lambda has
                      // long returned, so drive is captured by value.
                      rig.keys().action([drive] { drive->insert_diskette(0); }).key(keys::down).key(keys::enter);
                    },
                    [&, with_dialog] {
                      screens[with_dialog] = rig.text();
                      current[with_dialog] = rig.s.windows.current_window();
                      for (int n = 1; n <= 127; ++n)
                        if (rig.s.windows.window_exists(n)) open[with_dialog].push_back(n);
                    }};
    c.step(calls);
    // A key left over means that a menu or box the script counted on did not come up, or that
    // something closed earlier than expected.
    EXPECT_EQ(rig.t.console->keys_left(), 0u) << c.what;
  }
  EXPECT_EQ(test_support::screen_diff(without_row_23(screens[1]), without_row_23(screens[0])), "") << c.what;
  const std::string status = row(screens[1], 23);
  // Row 23 may be the same as without the dialog, or, if nothing covers it, show the standard text
  // that the dialog's menu leaves behind.
  EXPECT_TRUE(status == row(screens[0], 23) || (!c.status_covered && status.find(standard_status) != std::string::npos))
      << c.what << ": " << status;
  EXPECT_EQ(current[1], current[0]) << c.what;
  EXPECT_EQ(open[1], open[0]) << c.what;
}

TEST(CriticalDialogRaised, DuringTheExtraction) {
  // COMSPEC on the empty diskette drive; the shell shows its tail and waits.
  windows_come_back({"extraction", "diskette A: a\ndiskette B: b\ndrive C: c\nenv COMSPEC=B:\\SHELL.COM\nstart A:\\\n", 1, true,
                     [](StepCalls& c) {
                       ::chmod(c.rig.t.dir.file("b/SHELL.COM", "#!/bin/sh\nprintf '%s' \"$KELVO_TAIL\"\nread answer\n").c_str(), 0755);
                       c.rig.t.dir.file("c/KELV/GANTREX.EXE", "");
                       c.answer_dialog();
                       // The look is queued behind the dialog's answer and ahead of the Enter keys
                       // for the child, so the screens are compared while the shell still waits in
                       // its read.
                       c.rig.keys().action(c.look).child_key(keys::enter).child_key(keys::enter).child_key(keys::enter);
                       EXPECT_TRUE(transfer::unpack_archives(c.rig.s, "C:\\KELV"));
                       EXPECT_EQ(c.rig.s.windows.current_window(), screen::window_no::main);
                     }});
}

// "Stop" there: the command cannot start, the extraction windows close and the main
// window is current again over the title frame, ready for the failure text.
TEST(CriticalDialogRaised, DuringTheExtractionAndAnsweredStop) {
  InstallerRig rig("diskette A: a\ndiskette B: b\ninserted B: none\ndrive C: c\nenv COMSPEC=B:\\SHELL.COM\nstart A:\\\n");
  const std::string before = rig.text();
  rig.keys().key(keys::enter);
  // The stop comes back as false and not as an exception: the caller has to look at the result.
  EXPECT_FALSE(transfer::unpack_archives(rig.s, "C:\\KELV"));
  EXPECT_EQ(test_support::screen_diff(without_row_23(rig.text()), without_row_23(before)), "");
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
  for (int n : {screen::window_no::main, screen::window_no::main_shadow, screen::window_no::status, screen::window_no::background})
    EXPECT_TRUE(rig.s.windows.window_exists(n)) << n;
}

TEST(CriticalDialogRaised, DuringTheCopyLoop) {
  windows_come_back({"copy loop", "diskette A: a\ndrive C: c\nstart C:\\\n", 0, false, [](StepCalls& c) {
                       c.rig.t.dir.file("a/ONE", "1");
                       c.rig.t.dir.folder("c/KELV");
                       c.rig.t.dos().change_directory("\\KELV");
                       c.answer_dialog();
                       c.rig.keys().action(c.look).key(keys::esc);  // at the retry box of the missing file
                       // The file "one" meets the empty drive and is copied on the retry.
                       // "missing" does not exist on the diskette, so its retry box holds the loop
                       // at a known point for the look, and Esc there ends the step with
                       // InstallTerminated.
                       EXPECT_THROW(transfer::copy_file_set(c.rig.s, {"one", "missing"}, 0x78, 0x17, "A:\\"),
                                    InstallTerminated);
                       EXPECT_EQ(test_support::read_host_file(c.rig.t.dir.path() / "c/KELV/ONE"), "1");
                     }});
}

TEST(CriticalDialogRaised, DuringTheDirectoryLoading) {
  windows_come_back({"directory loading", "diskette A: a\ndrive C: c\nstart C:\\\n", 0, false, [](StepCalls& c) {
                       c.rig.t.dir.folder("a/SUB");
                       c.rig.t.dir.folder("c/KELV");
                       // Enter marks A: and F10 closes the choice. The drive is read after that,
                       // so the dialog's answer is queued behind these two keys.
                       c.rig.keys().key(keys::enter).key(keys::f10);  // A: marked
                       c.answer_dialog();
                       EXPECT_TRUE(dirload::load_directories(c.rig.s, "C:\\KELV", {"A:", "B:", "C:"}, 0x78));
                       // Called directly and not queued, as the load takes no further key after
                       // the dialog: the screens are compared once it has returned.
                       c.look();
                       ASSERT_EQ(c.rig.s.db.trees.size(), 1u);
                       std::size_t children = 0;  // of the drive's tree
                       install::Trees::Reader r(c.rig.s.db.trees.front());
                       for (auto step = r.next(); step != install::Trees::Reader::Step::done; step = r.next())
                         if (step == install::Trees::Reader::Step::begin && r.depth() == 1) ++children;
                       // SUB must be there once. The attempt that failed before the retry may
                       // leave neither a gap nor a second entry.
                       EXPECT_EQ(children, 1u);
                     }});
}

TEST(CriticalDialogRaised, InsideTheReadmeViewer) {
  // The drive starts filled in both runs (-1), because the README must be found and shown before
  // the diskette can be missed.
  windows_come_back({"README viewer", "diskette A: a\ndrive C: c\nstart A:\\\n", -1, false, [](StepCalls& c) {
                       c.rig.t.dir.file("a/README", "Thank you for installing Kelvo\r\n");
                       c.rig.keys().key(keys::enter);  // Yes
                       if (c.with_dialog) {
                         // Taken out while the viewer shows the file: it reads the lines again for every key.
                         auto drive = c.rig.t.pc->drives().find(0);
                         // Page down makes the viewer read the file again, and that read meets the
                         // empty drive. Taking the diskette out alone would bring up no dialog.
                         c.rig.keys().action([drive] { drive->insert_diskette(std::nullopt); }).key(keys::pgdn);
                         c.answer_dialog();  // the viewer is gone after the dialog
                       } else {
                         // Without the dialog Esc has to close the viewer. In the other run the
                         // dialog has closed it already, and an Esc queued there would be left
                         // over and fail the check on keys_left.
                         c.rig.keys().key(keys::esc);
                       }
                       offers::offer_readme(c.rig.s);
                       c.look();
                       EXPECT_EQ(c.rig.s.windows.current_window(), screen::window_no::main);
                     }});
}

}  // namespace
