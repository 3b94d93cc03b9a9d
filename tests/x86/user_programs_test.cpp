// Programs of the kinds users run (an editor, a game, a command processor, an
// interpreter, a linker-laid .EXE, a program with its own break and error handlers),
// written here in nasm and C, run through the PC's load-and-execute and checked as a
// user sees them: the 80x25 cells and attributes, the files byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "tests/support/test_pc.h"

namespace {

using platform::Key;
using test_support::expected;
using test_support::screen_attrs;
using test_support::screen_diff;
using test_support::screen_text;
using test_support::TestPc;

const std::string machine =
    "diskette A: a\ninserted A: none\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n";

struct UserPc : TestPc {
  UserPc() : TestPc(machine) {
    dos().resize_own_block(256);
    pc->x86().limit_instructions(200'000'000);  // a program that never ends fails the test
  }
  void install(const std::string& name) {
    dir.file("c/" + name, test_support::read_host_file(std::filesystem::path(KELVO_X86_PROGRAMS) / name));
  }
  uint16_t run(const std::string& name, const std::string& tail = "") {
    install(name);
    dos().exec("C:\\" + name, tail);
    return dos().child_return_code();
  }
  std::string notes() {
    std::string all;
    for (const auto& n : pc->notes()) all += n + "\n";
    return all;
  }
};

// 25 rows of attributes: every cell '.', then the rows given as (row, from, text).
std::string attr_rows(std::initializer_list<std::tuple<std::size_t, std::size_t, std::string>> rows) {
  std::vector<std::string> lines(25, std::string(80, '.'));
  for (const auto& [r, from, text] : rows) lines[r].replace(from, text.size(), text);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

const Key up{0xE0, 0x48}, down{0xE0, 0x50}, right{0xE0, 0x4D}, home{0xE0, 0x47}, end_key{0xE0, 0x4F},
    f2{0, 0x3C}, esc{0x1B, 0x01}, enter{0x0D, 0x1C}, backspace{0x08, 0x0E};

// The editor scrolls down three lines and back up two through the BIOS, inserts at a
// line's start and end, splits a line and deletes in it, and saves: the screen is the
// window as it stands, the file the lines with CR LF.
TEST(UserPrograms, TheEditorScrollsEditsAndSaves) {
  UserPc t;
  std::string note;
  for (int i = 1; i <= 30; ++i) note += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  t.dir.file("c/NOTE.TXT", note);
  for (int i = 0; i < 25; ++i) t.console->key(down);
  t.console->key({'X', 0x2D}).key(end_key).key({'!', 0x02});
  for (int i = 0; i < 24; ++i) t.console->key(up);
  t.console->key(home).key(right).key(right).key(enter).key(right).key(backspace).key(f2).key(esc);
  EXPECT_EQ(t.run("EDIT.COM", " NOTE.TXT"), 0);
  std::string want = " EDIT  NOTE.TXT\nli\ne 02\n";
  for (int i = 3; i <= 23; ++i) want += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  want += " Ln 03  Col 01   Saved";
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
  EXPECT_EQ(screen_attrs(t.screen(), {{0x07, '.'}, {0x1F, 'T'}, {0x70, 'S'}}),
            attr_rows({{0, 0, std::string(80, 'T')}, {24, 0, std::string(80, 'S')}}));
  std::string saved = "line 01\r\nli\r\ne 02\r\n";
  for (int i = 3; i <= 30; ++i)
    saved += (i == 26 ? "Xline 26!" : "line " + std::string(i < 10 ? "0" : "") + std::to_string(i)) + "\r\n";
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/NOTE.TXT"), saved);
  EXPECT_EQ(t.notes(), "");
}

// The game's INT 8 handler draws a frame a tick: the comet's trail is eight ticks long
// whatever the host's speed, since the game ends only after them; the keys polled by
// INT 16h 01h moved the player, the handler was removed and the cursor shape it kept
// at the start (INT 10h 03h) was a visible one to give back (return code 0).
TEST(UserPrograms, TheGameAnimatesByTicksAndGivesItsTimerBack) {
  UserPc t;
  // Each poll counts as a DOS call's worth of instructions: half a second of polling
  // takes a budget of its own (some ten seconds of it, should the ticks never come).
  t.pc->x86().limit_instructions(40'000'000'000);
  t.console->type_ahead(right).type_ahead(right).type_ahead(down).type_ahead(esc);
  EXPECT_EQ(t.run("GAME.COM"), 0) << t.notes();
  std::string want = expected(R"(
                                  COMET CHASE

........*










                                          @







Moves: 3
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
  EXPECT_EQ(screen_attrs(t.screen(), {{0x07, '.'}, {0x4F, 'T'}, {0x0B, 'c'}, {0x0E, '@'}}),
            attr_rows({{0, 0, std::string(80, 'T')}, {2, 0, "ccccccccc"}, {13, 42, "@"}}));
  // The timer's vector is the BIOS's again: a program that polls the ticks still sees them.
  t.console->type_ahead(esc);
  EXPECT_EQ(t.run("GAME.COM"), 0) << "the second game found the first one's handler";
}

// The command processor lists, changes folders, runs a program with a tail and its
// own environment, tells the return code and ending type, and ends with the last code.
TEST(UserPrograms, TheCommandProcessorFindsChangesFoldersAndRunsPrograms) {
  UserPc t;
  t.dir.folder("c/SUB");
  t.dir.file("c/SUB/ONE.TXT", "1");
  t.install("ECHOENV.COM");
  t.console->text("dir *.com\r").text("cd sub\r").text("dir\r").text("\\echoenv.com hello world\r")
      .text("nothing.com\r").text("cd nowhere\r").text("cd ..\r").text("exit\r");
  EXPECT_EQ(t.run("SHELL.COM"), 0x4C);  // the tail's 12 characters and 40h
  std::string want = expected(R"(
C:\>dir *.com
ECHOENV.COM
SHELL.COM
C:\>cd sub
C:\SUB>dir
.  <DIR>
..  <DIR>
ONE.TXT
C:\SUB>\echoenv.com hello world
tail [ hello world]
SHELL=MINI
GREETING=hello there
C:\ECHOENV.COM
code 4C/00
C:\SUB>nothing.com
Bad command or file name
C:\SUB>cd nowhere
Invalid directory
C:\SUB>cd ..
C:\>exit
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
}

// The interpreter (C, through bcc) runs a script: variables, precedence, 16-bit
// overflow, and errors told with their line numbers while the run goes on.
TEST(UserPrograms, TheInterpreterRunsAScriptToStandardOutput) {
  UserPc t;
  t.dir.file("c/SUMS.BAS",
             "rem sums\r\nlet a = 6\r\nLET B = a * 7 - (3 + 1) / 2\r\nprint a, b, b % 5, -a\r\n"
             "print 1 / 0\r\nprint 2 +\r\nprint 32767 + 1\r\n\r\nlet c = (a + 1) * (b - 30)\r\nprint c");
  EXPECT_EQ(t.run("CALC.COM", " SUMS.BAS"), 2);
  std::string want = expected(R"(
6 40 0 -6
division by zero in line 5
error in line 6
-32768
70
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
  t.dos().exec("C:\\CALC.COM", " MISSING.BAS");
  EXPECT_EQ(t.dos().child_return_code(), 255);
  EXPECT_EQ(test_support::screen_row(t.screen(), 5).substr(0, 24), "cannot open MISSING.BAS ");
}

// A linker-laid .EXE: relocations in code and data, a stack segment of its own, BSS
// past the file; it shrinks its all-memory block, allocates, and runs a child.
TEST(UserPrograms, AnExeWithSegmentsShrinksItselfAndStartsAChild) {
  UserPc t;
  t.install("ECHOENV.COM");
  const uint16_t free_before = t.dos().largest_free_block();
  EXPECT_EQ(t.run("BIGEXE.EXE"), 0x45);  // the child's tail " from" and 40h
  std::string want = expected(R"(
BIGEXE: started
block shrunk
far calls ok
own block oktail [ from]
COMSPEC=Z:\COMMAND.COM
C:\ECHOENV.COM

child done
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
  EXPECT_EQ(t.dos().largest_free_block(), free_before);
}

// Its INT 23h runs for the Ctrl-Break typed before the key and lets the input go on;
// its INT 24h sees drive A:, "not ready", a read with retry and fail allowed, answers
// retry then fail, and the open fails with the error.
TEST(UserPrograms, ItsOwnBreakAndCriticalErrorHandlersAreCalled) {
  UserPc t;
  t.console->ctrl_break().key({'x', 0x2D});
  EXPECT_EQ(t.run("BREAKER.COM"), 0);
  std::string want = expected(R"(
Press a key: ^C

breaks 1 key x criticals 2 drive A error 02 ah 18 open carry 1 ax 0015
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
  EXPECT_EQ(t.notes(), "");
}

// The shell's arguments reach the PSP's FCBs, and 29h parses as DOS does: separators
// skipped, drives checked (Q: is none: FFh; the drive byte shows as '0' + 17), '*' filled with '?', long names cut, parts kept by the flags.
TEST(UserPrograms, FileNamesIntoFcbsFromTheTailAndByFunction29h) {
  UserPc t;
  EXPECT_EQ(t.run("FCBS.COM", " a:one.txt q:two"), 0);
  std::string want = expected(R"(
FF00
1[ONE     TXT]
A[TWO        ]
00 0F 3[README  TXT]
00 11 0[LONG_NAMTEX]
FF 07 A[????????B?K]
00 02 3[kkkkkkkkkkk]
01 05 0[X??????????]
00 00 0[           ]
)");
  EXPECT_EQ(screen_diff(screen_text(t.screen()), want), "");
}

}  // namespace
