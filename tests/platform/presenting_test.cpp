// The PC's screen reaching the console while programs work, and keys typed ahead and
// Ctrl-Break in the keyboard buffer, observed through the scripted console.
#include <gtest/gtest.h>

#include "install/dirload/directory_walk.h"
#include "tests/support/scripted_console.h"
#include "tests/support/installer_rig.h"
#include "tests/support/lzh_writer.h"
#include "tests/support/test_pc.h"

namespace {

namespace keys = platform::console::keys;
using test_support::screen_text;
using test_support::TestPc;

const char* const machine =
    "diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n";

bool any_frame_shows(const platform::console::ScriptedConsole& console, const std::string& text) {
  for (const auto& f : console.frames())
    if (screen_text(f).find(text) != std::string::npos) return true;
  return false;
}

// LHA's output is on the screen while it runs: nothing waits for a key meanwhile,
// so every frame was presented from inside the built-in programs.
TEST(Presenting, BuiltInProgramsOutputReachesTheConsoleWhileTheyRun) {
  TestPc t(machine);
  t.dos().resize_own_block(256);
  t.dir.file("a/TEST.LZH", test_support::lzh_archive({{"ONE.TXT", "1"}, {"TWO.TXT", "2"}, {"THREE.TXT", "3"}}));
  t.dir.folder("c/KELV");
  t.dos().select_drive(0);
  t.console->clock_step(platform::pc::frame_interval_ms + 1).capture_frames();
  t.dos().exec("Z:\\COMMAND.COM", " /C lha x TEST C:\\KELV\\ -m -c");
  t.dos().exec("Z:\\COMMAND.COM", " /C nosuch");
  EXPECT_TRUE(any_frame_shows(*t.console, "C:\\KELV\\TWO.TXT - Melted"));
  EXPECT_TRUE(any_frame_shows(*t.console, "Bad command or file name"));
}

TEST(Presenting, AtMostOneFrameAnIntervalAndTheLatestAtOnceBeforeAWait) {
  TestPc t(machine);
  t.console->clock_step(0).capture_frames();  // the clock stands still: the interval never passes
  for (int i = 0; i < 50; ++i) t.dos().write_stdout("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(t.console->frames().size(), 1u) << "only the first change was presented at once";
  std::string shown_at_wait;
  t.console->action([&] { shown_at_wait = screen_text(t.console->frames().back()); }).key(keys::enter);
  t.pc->keyboard().wait_key();
  EXPECT_NE(shown_at_wait.find("line 49"), std::string::npos) << shown_at_wait;
  const auto presents = t.console->presents();
  t.pc->keyboard().pump();
  EXPECT_EQ(t.console->presents(), presents) << "an unchanged screen is not presented again";
}

TEST(Presenting, TheDirectoryLoadingWindowIsShownWhileTheWalkRuns) {
  test_support::InstallerRig rig("display colour\ndiskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  for (const char* d : {"c/KELV", "c/ONE/A", "c/ONE/B", "c/TWO", "c/THREE/X/Y"}) rig.t.dir.folder(d);
  rig.t.dos().change_directory("\\KELV");
  rig.keys().key(keys::down).key(keys::enter).key(keys::f10);  // C:
  rig.keys().clock_step(platform::pc::frame_interval_ms + 1).capture_frames();
  ASSERT_TRUE(install::dirload::load_directories(rig.s, "C:\\KELV", {"A:", "C:"}, 0x78));
  EXPECT_TRUE(any_frame_shows(rig.keys(), "LOADING DIRECTORIES ON DRIVE C:\\"));
  EXPECT_TRUE(any_frame_shows(rig.keys(), "> Please wait! I am loading your directories..."));
}

// As the BIOS does it: the flag is set and the empty key 0000h is stored, so a
// program waiting for a key sees the Ctrl-Break.
TEST(CtrlBreak, SetsTheFlagAndGivesAWaitingReadCharTheEmptyKey) {
  TestPc t(machine);
  t.pc->machine().set_break_mode(platform::BreakMode::polled);
  t.console->ctrl_break().text("x");
  EXPECT_EQ(t.pc->keyboard().read_char(), 0);
  EXPECT_EQ(t.pc->keyboard().read_char(), 0) << "the second code of 0000h";
  EXPECT_TRUE(t.pc->machine().break_pending());
  EXPECT_EQ(t.pc->keyboard().read_char(), 'x');
}

// A pasted line comes from the terminal all at once: the BIOS buffer takes 15 keys, the
// rest wait in the PC and follow as it empties; only a full queue beeps. A Ctrl-Break
// drops what waits behind the buffer.
TEST(Keyboard, KeysSentAheadOfTheBufferWaitInThePcInOrder) {
  using platform::pc::PcKeyboard;
  const auto key_of = [](std::size_t i) { return platform::Key{static_cast<uint8_t>('!' + i % 90), static_cast<uint8_t>(i % 80)}; };
  for (const std::size_t sent : {std::size_t{40}, PcKeyboard::buffer_keys + PcKeyboard::queued_keys + 3}) {
    SCOPED_TRACE(sent);
    TestPc t(machine);
    for (std::size_t i = 0; i < sent; ++i) t.console->type_ahead(key_of(i));
    t.pc->keyboard().pump();
    EXPECT_EQ(t.pc->keyboard().waiting().size(), PcKeyboard::buffer_keys);
    const std::size_t kept = std::min(sent, PcKeyboard::buffer_keys + PcKeyboard::queued_keys);
    EXPECT_EQ(t.console->beeps(), static_cast<int>(sent - kept));
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(t.pc->keyboard().wait_key(), key_of(i)) << i;
    EXPECT_FALSE(t.pc->keyboard().peek_key());
    EXPECT_EQ(t.pc->keyboard().arrivals(), kept);
  }
  TestPc t(machine);
  t.pc->machine().set_break_mode(platform::BreakMode::polled);
  for (std::size_t i = 0; i < 40; ++i) t.console->type_ahead(key_of(i));
  t.console->type_ahead_break().type_ahead(key_of(99));
  for (std::size_t i = 0; i < PcKeyboard::buffer_keys; ++i) ASSERT_EQ(t.pc->keyboard().wait_key(), key_of(i)) << i;
  EXPECT_EQ(t.pc->keyboard().wait_key(), (platform::Key{0, 0}));
  EXPECT_EQ(t.pc->keyboard().wait_key(), key_of(99));
  EXPECT_FALSE(t.pc->keyboard().peek_key());
}

}  // namespace
