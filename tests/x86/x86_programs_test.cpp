// x86 programs of our own (tests/x86/programs, assembled by the build) run through the
// PC's load-and-execute: checked by the screen's cells, files and return codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelv/launcher.h"
#include "platform/dos_error.h"
#include "tests/support/test_pc.h"

namespace {

using platform::DosError;
using platform::termination::critical_error;
using platform::termination::ctrl_c;
using platform::termination::normal;
using test_support::TestPc;

const std::string machine = "diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n";

std::string program_bytes(const std::string& name) {
  return test_support::read_host_file(std::filesystem::path(KELVO_X86_PROGRAMS) / name);
}

struct X86Pc : TestPc {
  // A program that never ends as it should ends all the same (type 02h) at the budget:
  // a test fails rather than hangs.
  explicit X86Pc(const std::string& profile = machine) : TestPc(profile) {
    dos().resize_own_block(256);
    pc->x86().limit_instructions(100'000'000);
  }
  // The program NAME (as the build made it) at C:\NAME, or at the path given.
  void install(const std::string& name, const std::string& at = "") { dir.file(at.empty() ? "c/" + name : at, program_bytes(name)); }
  // Runs C:\NAME with the tail; gives the ending as function 4Dh reports it.
  uint16_t run(const std::string& name, const std::string& tail = "") {
    install(name);
    dos().exec("C:\\" + name, tail);
    return dos().child_return_code();
  }
  std::string row(int r) { return test_support::screen_row(screen(), r).substr(0, 40); }
  std::string notes() {
    std::string all;
    for (const auto& n : pc->notes()) all += n + "\n";
    return all;
  }
};

TEST(X86Programs, AComShowsTextThreeWaysAndEndsWithItsCode) {
  X86Pc t;
  EXPECT_EQ(t.run("HELLO.COM"), 0x0007);
  // The 80x25 cells as a user sees them: the text, and where the attributes differ.
  std::string want = "Hello from x86!\n\n          XY";
  for (int r = 2; r < 25; ++r) want += "\n";
  EXPECT_EQ(test_support::screen_text(t.screen()), want);
  std::string attrs;
  for (int r = 0; r < 25; ++r) {
    std::string line(80, '.');
    if (r == 2) line.replace(10, 2, "##");
    attrs += line + "\n";
  }
  EXPECT_EQ(test_support::screen_attrs(t.screen(), {{0x07, '.'}, {0x1E, '#'}}), attrs);
}

TEST(X86Programs, AnExeIsRelocatedAndSeesItsTailAndPath) {
  X86Pc t;
  t.dir.folder("c/BIN");
  t.install("MZEXE.EXE", "c/BIN/MZEXE.EXE");
  t.dos().exec("C:\\BIN\\MZEXE.EXE", " one two");
  EXPECT_EQ(t.dos().child_return_code(), 8);  // the tail's length, normal ending
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 40), "far EXE ok: one two[C:\\BIN\\MZEXE.EXE]   ");
}

TEST(X86Programs, CpuCasesAllPass) {
  X86Pc t;
  EXPECT_EQ(t.run("CPU.COM"), 0);
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 8), "PPPPPPP ");
}

// A fault the program handles reaches its INT 0; one it does not ends it with type
// 02h and a note naming program and place. Wild code that overwrites the vector table
// and the BIOS data area, and an endless loop, end by Ctrl-F9; the PC goes on and the
// next program runs as before.
TEST(X86Programs, FaultsWildCodeAndEndlessLoops) {
  X86Pc t;
  t.install("FAULTS.COM");
  t.dos().exec("C:\\FAULTS.COM", " D");
  EXPECT_EQ(t.dos().child_return_code(), 0x32);  // two divide errors handled, counted from '0'
  EXPECT_EQ(t.notes(), "");
  t.dos().exec("C:\\FAULTS.COM", " Z");
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  t.dos().exec("C:\\FAULTS.COM", " I");
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  // The PSP at 0B05h (after DOS's 40 KB, the parent's 4 KB and the environment); the
  // DIV CX and the 0Fh FFh at their offsets in the program.
  EXPECT_EQ(t.notes(),
            "C:\\FAULTS.COM ended at 0B05:0161: a divide error it does not handle\n"
            "C:\\FAULTS.COM ended at 0B05:0168: an invalid instruction it does not handle\n");
  t.pc->x86().limit_instructions(0);
  t.dos().exec("C:\\FAULTS.COM", " A");  // a host SIGFPE inside the library: the PC goes on
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  EXPECT_NE(t.notes().find(": a divide error it does not handle\n", 140), std::string::npos) << t.notes();
  t.dos().exec("C:\\FAULTS.COM", " P");  // (the library's text of its prefixes has a bound of its own)
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  EXPECT_NE(t.notes().find(": an invalid instruction it does not handle\n", 200), std::string::npos) << t.notes();
  t.pc->x86().limit_instructions(100'000'000);
  t.console->pc_key_later(20, platform::console::EventKind::end_program);
  t.dos().exec("C:\\FAULTS.COM", " L");
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  EXPECT_NE(t.notes().find("C:\\FAULTS.COM was ended by Ctrl-F9\n"), std::string::npos) << t.notes();
  // The garbage ends at a fault (the timer's vector is garbage too) or by Ctrl-F9: with a note.
  t.console->pc_key_later(50, platform::console::EventKind::end_program);
  t.dos().exec("C:\\FAULTS.COM", " W");
  EXPECT_EQ(t.dos().child_return_code(), critical_error << 8);
  EXPECT_EQ(t.pc->notes().size(), 6u) << t.notes();
  // A program waiting for a key ends at Ctrl-F9 at once, through the BIOS or DOS.
  for (const char* tail : {" K", " R"}) {
    t.console->pc_key(platform::console::EventKind::end_program).key({'z', 0x2C});
    t.dos().exec("C:\\FAULTS.COM", tail);
    EXPECT_EQ(t.dos().child_return_code(), critical_error << 8) << tail;
    EXPECT_EQ(t.console->keys_left(), 1u) << tail;  // the key after Ctrl-F9 was never read
    EXPECT_EQ(t.pc->keyboard().wait_key().ch, 'z');
  }
  EXPECT_EQ(t.run("HELLO.COM"), 7);  // the vectors and the data area came back
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 15), "Hello from x86!");
}

// Memory is the chain of blocks: 48h fails while the program owns all, a shrink makes
// room for 48h/49h and for a child, whose code 4Dh gives; the memory comes back.
TEST(X86Programs, ShrinkAllocateFreeThenExecAChild) {
  X86Pc t;
  const uint16_t free_before = t.dos().largest_free_block();
  t.install("CHILD.COM");
  EXPECT_EQ(t.run("MEMEXEC.COM"), 0x14);  // the child's tail " abc" is 4 long
  EXPECT_EQ(t.dos().largest_free_block(), free_before);
  X86Pc small("drive C: c\nmemory-kb 64\n");
  small.dos().resize_own_block(0x5F0);  // 15 paragraphs left: no room for a PSP
  small.install("HELLO.COM");
  try {
    small.dos().exec("C:\\HELLO.COM", "");
    ADD_FAILURE() << "a program started without memory";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), platform::dos_code::not_enough_memory);
  }
}

// Handles: a file the parent made is written by its child through the inherited
// handle, then read back; a find through the program's own DTA lists the files.
TEST(X86Programs, FilesThroughInheritedHandlesAndFinds) {
  X86Pc t;
  t.install("CHILD.COM");
  t.dir.file("c/A.TXT", "a");
  EXPECT_EQ(t.run("FILES.COM"), 2);
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/OUT.TXT"), "parent1 child parent2");
  EXPECT_EQ(test_support::screen_row(t.screen(), 1).substr(0, 22), "parent1 child parent2 ");
  const std::string names = test_support::screen_row(t.screen(), 2);
  EXPECT_TRUE(names.find("A.TXT") != std::string::npos && names.find("OUT.TXT") != std::string::npos) << names;
}

// The FCB file functions: a file made, written and read by records in sequence and at
// random, in blocks, cut short, read with a short last record; found, renamed and
// deleted by wildcards. Each row holds what the calls returned in AL and left in the
// FCB or DTA; the files are checked byte for byte.
TEST(X86Programs, FcbFilesByRecordFindRenameAndDelete) {
  X86Pc t;
  t.dir.file("c/A.TMP", "aaa");
  t.dir.file("c/B.TMP", "bbb");
  t.dir.folder("c/SUB.DAT");
  const int free_handle = t.dos().open("C:\\A.TMP", {});
  t.dos().close(free_handle);
  EXPECT_EQ(t.run("FCBIO.COM"), 0);
  const int after = t.dos().open("C:\\B.BAK", {});  // the FCB's file left open was closed
  EXPECT_EQ(after, free_handle);
  t.dos().close(after);
  const std::vector<std::string> want = {
      "00 00 00 00 00",
      "00 0080 001E 00 Record-1;  00 Record-2;  00 Record-3;  01 xxxxxxxxxx",
      "00 03 00 03 00 Record-2;  01",
      "00 03 Record-1; Record-2; Record-3;  03 01 02 00",
      "00 0032 00 003C 00",
      "00 03 ;  04 00",
      "00 NEW     DAT 3C FF 02",
      "00 00 FF FF FF",
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string row = test_support::screen_row(t.screen(), static_cast<int>(i));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, want[i]) << "row " << i;
  }
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/NEW.DAT"), std::string("Record-1; Record-2; Record-3; ") + std::string(10, '\0') + "Record-5; " + std::string(10, '\0'));
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/B.BAK"), "bbb");
  for (const char* gone : {"c/A.TMP", "c/B.TMP", "c/A.BAK"}) EXPECT_FALSE(std::filesystem::exists(t.dir.path() / gone)) << gone;
}

// Exec 4B03h loads an overlay where the program says, relocated by its factor: the
// overlay's far procedure runs from there; a plain file comes as it is; a missing one
// fails with 02h.
TEST(X86Programs, OverlaysLoadedAtASegmentWithAFactor) {
  X86Pc t;
  t.install("OVL.EXE");
  t.dir.file("c/DATA.BIN", "plain bytes$");
  EXPECT_EQ(t.run("OVERLAY.COM"), 0);
  const std::vector<std::string> want = {"-0000 overlay here", "-0000 plain bytes", "C0002", "-0000 -0001"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string row = t.row(static_cast<int>(i));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, want[i]) << "row " << i;
  }
}

// The program's own INT 24h answers inside the failing call: retry repeats it, fail
// fails it. Its INT 23h runs for a Ctrl-Break at the next DOS input; returning by IRET
// lets the input go on. The timer reaches its INT 1Ch and INT 8 (chained to the
// BIOS's), a key its INT 9.
TEST(X86Programs, ItsOwnCriticalErrorBreakTimerAndKeyboardHandlers) {
  X86Pc t("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  t.install("HANDLERS.COM");
  t.dos().exec("C:\\HANDLERS.COM", " C");
  EXPECT_EQ(t.dos().child_return_code(), 2);
  t.console->ctrl_break().key({'k', 0x25});
  t.dos().exec("C:\\HANDLERS.COM", " B");
  EXPECT_EQ(t.dos().child_return_code(), 'k' + 1);
  t.dos().exec("C:\\HANDLERS.COM", " T");
  EXPECT_EQ(t.dos().child_return_code(), 0);  // three ticks came to its INT 1Ch
  t.dos().exec("C:\\HANDLERS.COM", " E");
  EXPECT_EQ(t.dos().child_return_code(), 0);  // and to its INT 8, chained to the BIOS's
  t.console->type_ahead_later(5, {'q', 0x10});
  t.dos().exec("C:\\HANDLERS.COM", " K");
  EXPECT_EQ(t.dos().child_return_code(), 'q');  // its INT 9 saw the key; INT 16h gave it
}

// The launcher starts an x86 GANTREX.EXE with its tail; the hand-off buffer is at the
// tail's segment and offset in conventional memory, in a block of the launcher's, and
// what the application writes there is the command the launcher carries out.
TEST(X86Programs, TheLauncherAndAnX86Application) {
  X86Pc t;
  t.dir.folder("c/KELV");
  t.install("GANTREX.COM", "c/KELV/GANTREX.EXE");
  t.install("CHILD.COM", "c/KELV/CHILD.COM");
  EXPECT_EQ(kelv::run_launcher(t.pc->services()), 0);
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/STARTS.TXT"), "01");  // the command went well
  EXPECT_EQ(t.notes(), "");
}

}  // namespace
