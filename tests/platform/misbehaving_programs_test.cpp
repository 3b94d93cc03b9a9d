// Programs that misbehave, on the PC: batch files that loop or chain for ever, Ctrl-C
// in a batch file, children that flood the screen, close their output, or leave
// processes behind that ignore the ending signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "install/flow/abort.h"
#include "install/transfer/run_command.h"
#include "platform/pc/machine/pc_machine.h"
#include "tests/support/acting_console.h"
#include "tests/support/installer_rig.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using test_support::ActingConsole;
using test_support::TestPc;
namespace keys = platform::console::keys;

const char* const machine = "drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n";

// A PC whose console the tests can steer. The console is made first and handed to the TestPc
// through a unique_ptr, and the raw pointer stays for the tests. It must be declared before t,
// because members are initialised in that order and t's initialiser reads it.
struct ActingPc {
  explicit ActingPc(const std::string& profile = machine)
      : console(new ActingConsole), t(profile, std::unique_ptr<console::ScriptedConsole>(console)) {
    // A DOS program normally holds all free memory, so it has to shrink its own block before it
    // can start another program.
    t.dos().resize_own_block(256);
  }
  void script(const std::string& relative, const std::string& body) {
    // Writes a host shell script under a DOS program's name; without the execute bit the host
    // could not run it.
    auto p = t.dir.file(relative, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  }
  std::string text() { return test_support::screen_text(t.screen()); }
  bool shows(const std::string& s) { return text().find(s) != std::string::npos; }
  ActingConsole* console;
  TestPc t;
};

TEST(Batch, ASelfChainingBatchFileLoopsWithoutGrowingUntilCtrlCAndY) {
  ActingPc pc;
  pc.t.dir.file("c/LOOP.BAT", "@C:\\LOOP.BAT\r\n");
  pc.console->break_at_look = 20000;  // DOS looks for Ctrl-C before every line: 20,000 passes
  // Typed ahead, because exec comes back only when the batch file has ended. The question at the
  // Ctrl-C then reads it.
  pc.console->key(keys::ch('y'));
  EXPECT_EQ(pc.t.dos().exec("Z:\\COMMAND.COM", " /C C:\\LOOP.BAT"), 0);
  EXPECT_GE(pc.console->looks, 20000);
  EXPECT_TRUE(pc.shows("^C\nTerminate batch job (Y/N)? Y\n")) << pc.text();
  EXPECT_EQ(pc.console->keys_left(), 0u);
}

// Ctrl-C at a PAUSE, or while a program of the batch file runs, asks; Y ends the
// batch file there, N goes on with its next line; a Ctrl-C at the question asks again.
TEST(Batch, CtrlCInABatchFileAsksWhetherToEndIt) {
  struct Case {
    const char* what;
    const char* line;           // the batch file's middle line
    std::vector<char> answers;  // 'c' stands for a Ctrl-C at the question
    bool goes_on;
    int questions;
  };
  const Case cases[] = {
      {"PAUSE, Y", "PAUSE", {'y'}, false, 1},
      {"PAUSE, N", "PAUSE", {'n'}, true, 1},
      {"PAUSE, other keys wait, then N", "PAUSE", {'x', 'N'}, true, 1},
      {"PAUSE, Ctrl-C at the question, then N", "PAUSE", {'c', 'n'}, true, 2},
      {"a program, Y", "C:\\ASK.EXE", {'y'}, false, 1},
      {"a program, N", "C:\\ASK.EXE", {'n'}, true, 1},
      {"a program reading raw keys has it as a key", "C:\\RAW.EXE", {}, true, 0},
  };
  for (const auto& c : cases) {
    ActingPc pc;
    // The word "never" would reach the screen only if the program outlived the Ctrl-C.
    pc.script("c/ASK.EXE", "printf 'asking'\nread answer\nprintf 'never'\n");
    // With isig off the terminal passes Ctrl-C on as a plain byte. The script prints "raw" only
    // after stty, so a break sent once that word is shown cannot come while the signal is still
    // on; dd then takes the byte and the script ends normally.
    pc.script("c/RAW.EXE", "stty -isig -icanon -echo\nprintf 'raw'\ndd bs=1 count=1 of=/dev/null 2>/dev/null\n");
    pc.t.dir.file("c/JOB.BAT", std::string("@ECHO before\r\n@") + c.line + "\r\n@ECHO after\r\n");
    // At a PAUSE the break can wait in the queue ahead of the answers. A program must first have
    // shown its text, or the break could come before it is ready to read.
    if (std::string(c.line) == "PAUSE") pc.console->ctrl_break();
    else pc.console->break_child_once_shown = std::string(c.line) == "C:\\RAW.EXE" ? "raw" : "asking";
    for (char a : c.answers) {
      if (a == 'c') pc.console->ctrl_break();
      else pc.console->key(keys::ch(a));
    }
    pc.t.dos().exec("Z:\\COMMAND.COM", " /C C:\\JOB.BAT");
    const std::string text = pc.text();
    EXPECT_EQ(text.find("after") != std::string::npos, c.goes_on) << c.what << "\n" << text;
    EXPECT_EQ(text.find("never"), std::string::npos) << c.what;
    std::size_t asked = 0;
    // Counts the questions on the screen. The step past each match is needed, or find would return
    // the same one for ever.
    for (std::size_t at = 0; (at = text.find("Terminate batch job (Y/N)? ", at)) != std::string::npos; ++at) ++asked;
    EXPECT_EQ(asked, static_cast<std::size_t>(c.questions)) << c.what << "\n" << text;
    EXPECT_EQ(pc.console->keys_left(), 0u) << c.what;
  }
}

TEST(Batch, CallComesBackAndNestsToABoundedDepth) {
  ActingPc pc;
  pc.t.dir.file("c/A.BAT", "@CALL C:\\B.BAT one\r\n@ECHO back in A\r\n");
  pc.t.dir.file("c/B.BAT", "@ECHO in B with %1\r\n");
  // Unlike a plain chain, CALL has to come back, so each pass keeps a level open and only a depth
  // limit ends it.
  pc.t.dir.file("c/DEEP.BAT", "@CALL C:\\DEEP.BAT\r\n");
  pc.t.dos().exec("Z:\\COMMAND.COM", " /C C:\\A.BAT");
  EXPECT_TRUE(pc.shows("in B with one\nback in A\n")) << pc.text();
  pc.t.dos().exec("Z:\\COMMAND.COM", " /C C:\\DEEP.BAT");
  EXPECT_TRUE(pc.shows("Batch files nested too deeply")) << pc.text();
}

TEST(Children, AFloodingChildIsPresentedAsItWritesAndEndsAtCtrlC) {
  ActingPc pc;
  // Without the Ctrl-C it would end by itself after 8 MB, with exit code 0.
  pc.script("c/FLOOD.EXE", "yes flood | head -c 8000000\n");
  pc.console->break_child_after_presents = pc.console->presents() + 3;  // presented three times while it floods
  EXPECT_EQ(pc.t.dos().exec("C:\\FLOOD.EXE", ""), 0xFF) << "ended by the Ctrl-C";
  EXPECT_EQ(pc.t.dos().child_return_code(), 0x01FF);
  EXPECT_TRUE(pc.shows("flood")) << pc.text();
}

// How a child ended, as DOS function 4Dh reports it: the termination type in the
// high byte (00h normal, 01h by Ctrl-C, 02h aborted), the return code in the low one.
TEST(Children, HowAChildEndedReachesItsParent) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"exit 7\n", 0x0007},
      {"kill -SEGV $$\n", 0x02FF},
      {"kill -KILL $$\n", 0x02FF},
      {"kill -INT $$\n", 0x01FF},
  };
  for (const auto& [body, expected] : cases) {
    ActingPc pc;
    pc.script("c/END.EXE", body);
    EXPECT_EQ(pc.t.dos().exec("C:\\END.EXE", ""), expected & 0xFF) << body;
    EXPECT_EQ(pc.t.dos().child_return_code(), expected) << body;
  }
  ActingPc pc;
  pc.script("c/END.EXE", "kill -SEGV $$\n");
  pc.t.dos().exec("C:\\END.EXE", "");
  EXPECT_THROW(pc.t.dos().exec("C:\\NOSUCH.EXE", ""), DosError);
  EXPECT_EQ(pc.t.dos().child_return_code(), 0) << "no program ran";
}

TEST(Children, AChildThatClosesItsOutputIsWaitedForWithoutSpinning) {
  ActingPc pc;
  // After "bye" the script lets go of the terminal on all three descriptors but lives on for 0.3
  // seconds. The 7 can be had only by waiting for the process itself, not by taking the end of its
  // output for its end.
  pc.script("c/QUIET.EXE", "printf 'bye'\nexec >/dev/null 2>&1 </dev/null\nsleep 0.3\nexit 7\n");
  EXPECT_EQ(pc.t.dos().exec("C:\\QUIET.EXE", ""), 7);
  EXPECT_TRUE(pc.shows("bye"));
  // A loop woken by the closed terminal would present and poll many thousand times.
  EXPECT_LT(pc.console->presents() + pc.console->child_polls, 1000) << pc.console->presents() << " presents";
}

// A sequence of 17 parameters kills libvterm 0.1.4 (the filter's tests show it dying);
// through the PC the child's output goes on to its end, binary junk included.
TEST(Children, AChildWritingBinaryJunkAndLongSequencesLeavesThePcStanding) {
  ActingPc pc;
  pc.script("c/JUNK.EXE",
            "printf '\\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m'\n"
            "printf '\\033[%s;1H' \"$(yes 1 | head -n 400 | tr '\\n' ';')\"\n"
            "head -c 300000 /bin/sh\n"
            "printf '\\033]0;%s\\033\\\\' \"$(head -c 100000 /dev/zero | tr '\\0' x)\"\n"
            "printf '\\030\\033[0m\\033[2J\\033[Hafter'\nexit 3\n");
  EXPECT_EQ(pc.t.dos().exec("C:\\JUNK.EXE", ""), 3);
  EXPECT_EQ(pc.text().substr(0, 5), "after") << pc.text();
}

// True when the process has no /proc entry or is a zombie. The command name stands in parentheses
// and may hold spaces or parentheses itself, so the search is for the last one: in "123 (sh) S" it
// is at 7 and the state letter at 9.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";  // a zombie has ended
}

TEST(Children, WhatAChildLeavesRunningIsEndedEvenWhenItIgnoresTheSignals) {
  ActingPc pc("drive C: c\nenv PIDS={dir}/pids\nstart C:\\\n");
  // The single quotes leave $$ to the inner shell, so its own process number is written. It sets
  // the trap before writing, and the outer script waits for a file that is not empty, so when
  // LEAVE.EXE ends the process left behind already ignores the signals.
  pc.script("c/LEAVE.EXE",
            "sh -c 'trap \"\" HUP INT TERM; echo $$ > \"$PIDS\"; while :; do sleep 0.05; done' &\n"
            "while [ ! -s \"$PIDS\" ]; do sleep 0.01; done\n");
  EXPECT_EQ(pc.t.dos().exec("C:\\LEAVE.EXE", ""), 0);
  const pid_t left = std::stoi(test_support::read_host_file(pc.t.dir.path() / "pids"));
  // Allows up to a second, 100 waits of 10 ms, for the process to disappear after exec has
  // returned.
  for (int i = 0; i < 100 && !process_gone(left); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_gone(left)) << "process " << left << " still runs";
  // Cleans up after a failed test: the loop would otherwise run on, and SIGKILL cannot be ignored.
  if (!process_gone(left)) ::kill(left, SIGKILL);
}

// A daemon a child starts in a session of its own writes on: not on later screens,
// and it ends with the PC.
TEST(Children, ADaemonAChildStartsLosesTheScreenAndEndsWithThePc) {
  pid_t daemon = 0;
  {
    ActingPc pc("drive C: c\nenv PIDS={dir}/pids\nstart C:\\\n");
    pc.script("c/DAEMON.EXE",
              "setsid sh -c 'echo $$ > \"$PIDS\"; while :; do echo X; sleep 0.05; done' &\n"
              "while [ ! -s \"$PIDS\" ]; do sleep 0.01; done\nsleep 0.2\n");
    pc.script("c/LATER.EXE", "printf '\\033[2J\\033[Hlater'\nsleep 0.5\n");
    EXPECT_EQ(pc.t.dos().exec("C:\\DAEMON.EXE", ""), 0);
    EXPECT_TRUE(pc.shows("X")) << "the daemon wrote while its parent ran\n" << pc.text();
    daemon = std::stoi(test_support::read_host_file(pc.t.dir.path() / "pids"));
    EXPECT_EQ(pc.t.dos().exec("C:\\LATER.EXE", ""), 0);
    ASSERT_FALSE(process_gone(daemon)) << "the daemon runs on while the PC does";
    EXPECT_EQ(pc.text().find('X'), std::string::npos) << pc.text();
  }
  for (int i = 0; i < 100 && !process_gone(daemon); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process_gone(daemon)) << "process " << daemon << " still runs";
  if (!process_gone(daemon)) ::kill(daemon, SIGKILL);
}

TEST(Children, CtrlBreakWhileAToolRunsReachesItAndIsRememberedByThePolledInstaller) {
  test_support::InstallerRig rig("drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n");
  // In this mode the break is kept until the installer asks for it, so run_command comes back
  // normally and check_abort is what throws.
  rig.s.sys.machine.set_break_mode(BreakMode::polled);
  auto tool = rig.t.dir.file("c/TOOL.EXE", "#!/bin/sh\nprintf 'tool'\nread answer\nprintf 'never'\n");
  ::chmod(tool.c_str(), 0755);
  rig.keys().type_ahead_break();
  install::transfer::run_command(rig.s.sys.dos, "C:\\TOOL.EXE");
  EXPECT_EQ(rig.text().find("never"), std::string::npos) << "the tool had the Ctrl-C";
  EXPECT_THROW(install::check_abort(rig.s, 1), install::InstallTerminated);
}

TEST(Children, TheSystemCtrlCHandlerEndsTheProgramNotTheProcess) {
  TestPc t(machine);
  pc::PcMachine& m = t.pc->machine();
  // With no handler set the break becomes an exception that unwinds the DOS program, which leaves
  // the test process alive.
  EXPECT_THROW(m.signal_break(), pc::ProgramInterrupted);
  bool called = false;
  m.set_ctrl_c_handler([&] { called = true; });
  m.signal_break_in_child();
  EXPECT_FALSE(called) << "the child had it; the program's hook runs when the child has ended";
  m.after_child();
  EXPECT_TRUE(called);
}

}  // namespace
