/*
 * Runs the installer on a simulated PC and checks what it leaves behind: the text screen, the
 * current drive and directory, and files on the host. The first tests call single steps such as
 * check_abort and find_drives on an InstallerRig, while the Program tests run the whole installer
 * on a TestPc. There a profile text sets the drives and start directory, files go into the host
 * folders behind them, and all keys are scripted before the run. An action between keys captures a
 * screen that later output would replace. The installer ends by returning or by throwing
 * InstallTerminated, which run() turns into a bool.
 */
#include <gtest/gtest.h>

#include <optional>

#include "install/flow/abort.h"
#include "install/transfer/drives.h"
#include "install/main_sequence.h"
#include "install/program.h"
#include "tests/support/scripted_console.h"
#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;
using test_support::TestPc;
using test_support::expected;

const char* const terminated_screen = R"(





     ┌───────────────────────────Kelvo Install────────────────────────────┐
     │                                                                    │
     │                                                                    │
     │                                                                    │
     │ The Kelvo Install Program has been terminated. Kelvo has not       │
     │ been installed. To install Kelvo, you must rerun the Kelvo         │
     │ Install program.                                                   │
     │                                                                    │
     │                                                                    │
     │                                                                    │
     │                                                                    │
     │                                                                    │
     │                                                                    │
     │                                                                    │
     └────────────────────────────────────────────────────────────────────┘





)";
// Only the rows that differ from the title frame are spelled out; the two pieces are laid over it
// at 9 and 12.
const std::string failure_screen = test_support::screen_with(test_support::title_frame_screen(), {
    {9, R"(
░░░░░│               KELVO'S INSTALLATION WAS NOT SUCCESSFUL!             │░░░░░
)"},
    {12, R"(
░░░░░│     Please try to run the install program again.  If a problem     │░░░░░
░░░░░│     still exists please contact us.                                │░░░░░
)"}});

// The install set on A:, C: with a given free space.
std::string machine(const std::string& free, const std::string& start = "A:\\") {
  // The free text is joined straight onto the drive line, so a caller must bring its own leading
  // space: " free=1600160" gives "drive C: c free=1600160".
  return "diskette-drives 2\ndiskette A: a\ndrive C: c" + free + "\nstart " + start + "\n";
}

// The files go to host folder a, which the profiles here map to A:, so the profile must name that
// folder for the set to be found.
void put_install_set(const test_support::TempDir& dir) {
  for (const char* f : {"a/INSTALL.EXE", "a/KELV.EXE", "a/TESSELOR.EXE", "a/TOLVIAN.RES"}) dir.file(f, "x");
}

// Runs the whole installer; true when it ended through the terminated screen.
bool run(TestPc& t) {
  try {
    // EXPECT_EQ does not stop the test, so a nonzero status is reported as a failure and the
    // caller still gets false. An exception of another type is not caught here.
    EXPECT_EQ(run_installer(t.pc->services()), 0);
    return false;
  } catch (const InstallTerminated&) {
    return true;
  }
}

// The screen must already be drawn and the main window removed when the exception leaves
// check_abort, since nothing runs after the throw to do it.
TEST(Flow, TerminatedScreen) {
  InstallerRig rig;
  EXPECT_THROW(check_abort(rig.s, 0), InstallTerminated);
  EXPECT_EQ(test_support::screen_diff(rig.text(), expected(terminated_screen)), "");
  EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::main));
}

TEST(Flow, FailureScreen) {
  InstallerRig rig;
  show_failure_screen(rig.s);
  EXPECT_EQ(test_support::screen_diff(rig.text(), expected(failure_screen)), "");
}

TEST(Flow, CheckAbortCases) {
  struct Case {
    const char* what;
    // Only a low byte of 0 or 27 terminates by itself: 0x0100 has the low byte 0 and so ends like
    // code 0. With code 1 the result depends on a pending break or a waiting key.
    uint16_t code;
    // A nullptr gives an empty function, which must be tested before the call because calling it
    // would throw std::bad_function_call.
    std::function<void(platform::console::ScriptedConsole&)> typed;
    bool terminates;
    // What peek_key must still find after the check; nullopt means that no key is left.
    std::optional<platform::Key> left_waiting;
  };
  const Case cases[] = {
      {"code 0", 0, nullptr, true, std::nullopt},
      {"code 27", 27, nullptr, true, std::nullopt},
      {"only the low byte counts", 0x0100, nullptr, true, std::nullopt},
      {"code 1, nothing waiting", 1, nullptr, false, std::nullopt},
      // The flag ends it before any key is looked at; the 0000h Ctrl-Break stored stays.
      {"pending Ctrl-Break", 1, [](auto& c) { c.type_ahead_break(); }, true, platform::Key{0, 0}},
      {"waiting Esc", 1, [](auto& c) { c.type_ahead(keys::esc); }, true, std::nullopt},
      {"waiting letter is thrown away", 1, [](auto& c) { c.type_ahead(keys::ch('x')); }, false, std::nullopt},
  };
  for (const auto& c : cases) {
    InstallerRig rig;
    rig.s.sys.machine.set_break_mode(platform::BreakMode::polled);
    if (c.typed) c.typed(rig.keys());
    // The exception is caught by hand because whether one is expected varies from case to case.
    bool terminated = false;
    try {
      check_abort(rig.s, c.code);
    } catch (const InstallTerminated&) {
      terminated = true;
    }
    EXPECT_EQ(terminated, c.terminates) << c.what;
    EXPECT_EQ(rig.s.sys.keyboard.peek_key(), c.left_waiting) << c.what << ": at most one waiting key, and it is consumed";
  }
}

TEST(Flow, StopIfCriticalTerminatesOnlyOnAStopAnswer) {
  InstallerRig rig;
  store_first(rig.s.db.critical, Critical{1});
  EXPECT_NO_THROW(stop_if_critical(rig.s));
  // The assignment replaces the stored 1, so the second call sees just the 0 that means stop.
  rig.s.db.critical = {Critical{0}};
  EXPECT_THROW(stop_if_critical(rig.s), InstallTerminated);
}

// The diskette list follows the count and not the diskette lines: with a count of 2 and only A:
// described, B: is still listed. With a count of 4, C: and D: are diskettes too although the
// profile has a drive C:, so the other drives begin at E:. The built-in drive is listed last, as
// Z: when the profile does not mention it.
TEST(FindDrives, DisketteCountAndDriveTests) {
  struct Case {
    const char* profile;
    std::vector<std::string> diskette, other;
  };
  const Case cases[] = {
      {"diskette-drives 1\ndiskette A: a\ndrive C: c\ndrive D: d\n", {"A:"}, {"C:", "D:", "Z:"}},
      {"diskette-drives 2\ndiskette A: a\ndrive C: c\nbuiltin-drive none\n", {"A:", "B:"}, {"C:"}},
      {"diskette-drives 4\ndiskette A: a\ndrive C: c\ndrive E: e\ndrive F: f\nbuiltin-drive none\n", {"A:", "B:", "C:", "D:"}, {"E:", "F:"}},
      {"diskette-drives 2\ndiskette A: a\ndrive C: c\ndrive E: e\nbuiltin-drive Y:\n", {"A:", "B:"}, {"C:", "E:", "Y:"}},
      {"diskette-drives 2\ndiskette A: a\nbuiltin-drive none\n", {"A:", "B:"}, {}},
  };
  for (const auto& c : cases) {
    InstallerRig rig(c.profile, false);
    // Taken before the search so that any switch of drive made while testing the letters shows up
    // if it is not undone.
    const auto before = rig.s.sys.dos.current_drive();
    DriveLists lists = find_drives(rig.s);
    EXPECT_EQ(lists.diskette, c.diskette) << c.profile;
    EXPECT_EQ(lists.other, c.other) << c.profile;
    EXPECT_EQ(rig.s.sys.dos.current_drive(), before) << "the remembered drive is current again";
  }
}

TEST(MakeTargetDir, CreatesWhenMissingAndUsesAnExistingOne) {
  InstallerRig rig(machine(""), false);
  rig.t.dir.file("c/KELV/OLD.TXT", "kept");
  EXPECT_TRUE(make_target_dir(rig.s, "C:\\KELV"));
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c" / "KELV" / "OLD.TXT"), "kept");
  EXPECT_TRUE(make_target_dir(rig.s, "C:\\NEW"));
  EXPECT_TRUE(std::filesystem::is_directory(rig.t.dir.path() / "c" / "NEW"));
  // Drives count from 0 for A:, so 2 is C:. The directory is given without drive or leading
  // backslash, and it is that of the later call, which shows that each target made also becomes
  // current.
  EXPECT_EQ(rig.s.sys.dos.current_drive(), 2);
  EXPECT_EQ(rig.s.sys.dos.current_directory(2), "NEW");
}

TEST(Program, QuickPathThenEscAtTheTargetMenuTerminates) {
  TestPc t(machine(""));
  put_install_set(t.dir);
  std::string welcome;
  // The action runs when the installer comes to ask for a key, before Esc is delivered. Reading
  // the screen after the run would give the terminated screen instead.
  t.console->action([&] { welcome = test_support::screen_text(t.screen()); }).key(keys::esc);
  EXPECT_TRUE(run(t));
  EXPECT_NE(welcome.find("Welcome to Kelvo.  This system needs 1,600,160 bytes of disk space"), std::string::npos);
  EXPECT_NE(welcome.find("arrow keys (↑,↓) to move the lighted bar over the drive and press"), std::string::npos);
  EXPECT_EQ(test_support::screen_diff(test_support::screen_text(t.screen()), expected(terminated_screen)), "");
  // Esc comes before a target drive is chosen, so no directory may have been created yet.
  EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c" / "KELV"));
}

TEST(Program, EscInTheSourceMenuTerminates) {
  TestPc t(machine("", "C:\\"));
  put_install_set(t.dir);  // on A:, but C: is current: no quick path
  std::string question;
  t.console->action([&] { question = test_support::screen_text(t.screen()); }).key(keys::esc);
  EXPECT_TRUE(run(t));
  EXPECT_NE(question.find("To install Kelvo, I need to know which drive contains the Kelvo"), std::string::npos);
  EXPECT_NE(question.find("below. Use the arrow keys (↑,↓) to move the lighted bar over"), std::string::npos);
  EXPECT_EQ(test_support::screen_diff(test_support::screen_text(t.screen()), expected(terminated_screen)), "");
}

// The quick path needs all four files of the install set, in the root of a diskette
// drive that is current; anything else asks the source question.
TEST(Program, QuickPathOnlyFromTheRootOfADisketteWithTheWholeInstallSet) {
  // The order matters: the missing field of a case is an index into this list.
  const char* const set[] = {"INSTALL.EXE", "KELV.EXE", "TESSELOR.EXE", "TOLVIAN.RES"};
  struct Case {
    const char* what;
    const char* start;
    const char* folder;  // where the install set lies
    int missing;         // the file of the set left out, -1 for none
    bool quick;
  };
  const Case cases[] = {
      {"the root of A:", "A:\\", "a", -1, true},
      {"the root of a hard disk", "C:\\", "c", -1, false},
      {"a directory of A:", "A:\\SUB", "a/SUB", -1, false},
      {"no INSTALL.EXE", "A:\\", "a", 0, false},
      {"no KELV.EXE", "A:\\", "a", 1, false},
      {"no TESSELOR.EXE", "A:\\", "a", 2, false},
      {"no TOLVIAN.RES", "A:\\", "a", 3, false},
  };
  for (const auto& c : cases) {
    TestPc t(machine("", c.start));
    // Made for every case, since the one starting in A:\SUB needs the directory to exist;
    // elsewhere it stays empty and does no harm to the result.
    t.dir.folder("a/SUB");
    // With missing at -1 no index matches and all four files are written.
    for (int i = 0; i < 4; ++i)
      if (i != c.missing) t.dir.file(std::string(c.folder) + "/" + set[i], "x");
    std::string first;
    t.console->action([&] { first = test_support::screen_text(t.screen()); }).key(keys::esc);
    EXPECT_TRUE(run(t)) << c.what;
    EXPECT_EQ(first.find("Welcome to Kelvo.") != std::string::npos, c.quick) << c.what << "\n" << first;
    // Checked as the opposite of the line above, so that exactly one of the two questions may be
    // on the first screen.
    EXPECT_EQ(first.find("To install Kelvo, I need to know which drive") != std::string::npos, !c.quick) << c.what;
  }
}

// A diskette that lacks any one file of the install set brings the source menu back.
TEST(Program, WrongDisketteBringsTheSourceMenuBack) {
  const char* const set[] = {"INSTALL.EXE", "KELV.EXE", "TESSELOR.EXE", "TOLVIAN.RES"};
  for (int missing = 0; missing < 4; ++missing) {
    // Starting on C: rules out the quick path, so the source menu is sure to come first.
    TestPc t("diskette-drives 2\ndiskette A: a\ndiskette B: b\ndrive C: c\nstart C:\\\n");
    // B: always gets the whole set and A: gets all but one file, so the first choice must fail and
    // the second succeed.
    for (int i = 0; i < 4; ++i) {
      t.dir.file(std::string("b/") + set[i], "x");
      if (i != missing) t.dir.file(std::string("a/") + set[i], "x");
    }
    std::string again;
    t.console->key(keys::enter)  // A: (wrong)
        .action([&] { again = test_support::screen_text(t.screen()); })
        .key(keys::down).key(keys::enter)  // B:
        .key(keys::esc);                   // at the target menu
    EXPECT_TRUE(run(t)) << set[missing];
    // No key left over shows that the source menu really came twice: the Down and second Enter
    // were used there, and Esc at the target menu.
    EXPECT_EQ(t.console->keys_left(), 0u) << set[missing];
    // Drive 1 is B:, the diskette that was accepted.
    EXPECT_EQ(t.dos().current_drive(), 1) << set[missing];
    EXPECT_NE(again.find("To install Kelvo, I need to know which drive"), std::string::npos) << set[missing];
  }
}

// The free space must be greater than 1,600,160 bytes, not equal to it. This test and the next one
// hold the two sides of that limit, 1600160 and 1600161.
TEST(Program, SpaceCheckRejectsExactly1600160Bytes) {
  TestPc t(machine(" free=1600160"));
  put_install_set(t.dir);
  std::string message_row, after;
  t.console->key(keys::enter)
      .action([&] { message_row = test_support::screen_row(t.screen(), 15); })
      .key(keys::esc)  // any key continues, Esc included
      .action([&] { after = test_support::screen_text(t.screen()); })
      .key(keys::esc);
  EXPECT_TRUE(run(t));
  EXPECT_EQ(t.console->keys_left(), 0u) << "the Esc at the message did not end the installation";
  // The match runs up to the right edge of the frame, so a message that is too long or shifts the
  // border fails too.
  EXPECT_NE(message_row.find("There is not enough space on this drive.  Press <Enter> to retry  │"), std::string::npos)
      << message_row;
  EXPECT_NE(after.find("Welcome to Kelvo.  This system needs 1,600,160 bytes of disk space"), std::string::npos) << after;
  // The message must be wiped when the menu returns, not merely followed by it.
  EXPECT_EQ(after.find("There is not enough space"), std::string::npos) << after;
}

TEST(Program, OneByteMoreIsAcceptedAndTheTargetDirectoryIsMadeCurrent) {
  TestPc t(machine(" free=1600161"));
  put_install_set(t.dir);
  // No drive has the number -1, so the check below fails if the prompt is never reached and the
  // action never runs.
  int drive = -1;
  std::string dir;
  t.console->key(keys::enter)
      .action([&] {  // at the Kelvo System Disk prompt, after the system files
        drive = t.dos().current_drive();
        dir = t.dos().current_directory(2);
      })
      .key(keys::esc);
  EXPECT_TRUE(run(t));
  EXPECT_TRUE(std::filesystem::is_directory(t.dir.path() / "c" / "KELV"));
  EXPECT_EQ(drive, 2);
  EXPECT_EQ(dir, "KELV");
}

TEST(Program, NoDriveToInstallToShowsTheFailureScreen) {
  TestPc t("diskette-drives 1\ndiskette A: a\nbuiltin-drive none\nstart A:\\\n");
  put_install_set(t.dir);
  // Here the installer returns normally with 0 and throws nothing; the failure shows only on the
  // screen.
  EXPECT_FALSE(run(t));
  const std::string text = test_support::screen_text(t.screen());
  EXPECT_NE(text.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << text;
}

TEST(Program, CtrlBreakDuringAQuestionEndsAtTheNextAbortCheck) {
  TestPc t(machine("", "C:\\"));
  put_install_set(t.dir);
  // A: holds the whole set, so the Enter is a good answer and the termination can come only from
  // the Ctrl-Break before it.
  t.console->ctrl_break().key(keys::enter);  // Break while the menu waits, then a normal answer
  EXPECT_TRUE(run(t));
  EXPECT_EQ(test_support::screen_diff(test_support::screen_text(t.screen()), expected(terminated_screen)), "");
}

TEST(Program, EmptyDriveAtTheSourceMenuRetriesAfterTheDisketteIsIn) {
  TestPc t("diskette-drives 2\ndiskette A: a\ninserted A: none\ndrive C: c free=2000000\nstart C:\\\n");
  put_install_set(t.dir);
  // The empty A: brings up the disk error dialog, whose first entry is the stop answer; Down moves
  // to the retry. The diskette goes in before the Enter that confirms it, or the retry would meet
  // an empty drive again.
  t.console->key(keys::enter)  // A: in the source menu
      .key(keys::down)
      .action([&] { t.pc->drives().find(0)->next_diskette(); })
      .key(keys::enter)   // "try it again"
      .key(keys::enter)   // C: in the target menu
      .key(keys::esc);    // at the Kelvo System Disk prompt
  EXPECT_TRUE(run(t));
  EXPECT_TRUE(std::filesystem::is_directory(t.dir.path() / "c" / "KELV"));
}

// The same empty drive as in the test above, but without the Down key, so the second Enter takes
// the dialog's first entry.
TEST(Program, StopInTheDialogEndsWithTheTerminatedScreen) {
  TestPc t("diskette-drives 2\ndiskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  t.console->key(keys::enter).key(keys::enter);  // A:, then "stop what I am trying to do."
  EXPECT_TRUE(run(t));
  EXPECT_EQ(test_support::screen_diff(test_support::screen_text(t.screen()), expected(terminated_screen)), "");
}

}  // namespace
