// The launcher on a test PC: a stand-in application leaves commands in the
// hand-off buffer; small host programs log how they were started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "kelv/data_segment.h"
#include "kelv/handoff.h"
#include "kelv/launcher.h"
#include "tests/support/scripted_console.h"
#include "tests/support/acting_console.h"
#include "tests/support/hooked_dos.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::TestPc;
namespace fs = std::filesystem;
namespace keys = platform::console::keys;

// LOG and PLAN lead the host programs to the two files in the test folder that log() reads and
// application() writes.
const std::string standard_env = "env COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nenv LOG={dir}/log\nenv PLAN={dir}/plan\n";

// Holds one test PC with the launcher's drives and environment, and lays out what the launcher
// will find on it. Applications, programs and keys have to be in place before run(), which returns
// only when the launcher ends.
struct LauncherMachine {
  explicit LauncherMachine(const std::string& drives = "drive C: c\n", const std::string& env = standard_env,
                           std::unique_ptr<platform::console::ScriptedConsole> console = nullptr)
      : t(drives + env, std::move(console)) {}
  // Puts the stand-in application at a folder's KELV\GANTREX.EXE, with its plan.
  void application(const std::string& folder, const std::vector<std::string>& plan) {
    fs::create_directories(t.dir.path() / folder / "KELV");
    fs::copy_file(KELV_TEST_APP, t.dir.path() / folder / "KELV" / "GANTREX.EXE", fs::copy_options::overwrite_existing);
    // There is one plan for the whole machine and opening it empties it, so with several
    // applications the last call's plan counts. Line by line it says what each start does,
    // beginning with start 0: a command is written to the buffer, KEEP leaves the buffer as it is,
    // and $BYE$ ends the launcher.
    std::ofstream out(t.dir.path() / "plan");
    for (const auto& line : plan) out << line << "\n";
  }
  // A host program that logs its tail and the cursor position it started at.
  void program(const std::string& relative, const std::string& output = "") {
    // The script asks the terminal for the cursor position and reads the reply byte by byte up to
    // its R; without switching off line mode and echo the reply would wait for Enter and appear on
    // the screen. ESC[2;1R is cut after the bracket and logged as 2;1. The extra output comes
    // last, so the logged position is the one the launcher left.
    auto p = t.dir.file(relative,
                        "#!/bin/sh\n"
                        "stty -icanon -echo\n"
                        "printf '\\033[6n'; pos=''\n"
                        "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ] && [ \"$c\" != R ]; do pos=\"$pos$c\"; done\n"
                        "pos=${pos#*[}\n"
                        "printf '%s tail=[%s] at=%s\\n' \"$(basename \"$0\")\" \"$KELVO_TAIL\" \"$pos\" >> \"$LOG\"\n" +
                            output);
    ::chmod(p.c_str(), 0755);
  }
  std::string log() const { return test_support::read_host_file(t.dir.path() / "log"); }
  int run() { return kelv::run_launcher(t.pc->services()); }
  TestPc t;
};

// The application's log lines for starts n, such as "app 1 tail=1...".
std::string status_at(const std::string& log, int n) {
  // Starts count from 0, so n = 1 is the start that follows the first command and carries its
  // status. The " tail=" in the key keeps 1 from matching 10. The result is "?" when that start
  // did not take place.
  const std::string key = "app " + std::to_string(n) + " tail=";
  auto at = log.find(key);
  return at == std::string::npos ? "?" : log.substr(at + key.size(), 1);
}

TEST(Launcher, FirstStartTailAndTheFoundDrive) {
  // C: has no application while D: and E: both do, so the test shows that the search goes on past
  // a drive without one and stops at the first that has it.
  LauncherMachine m("drive C: c\ndrive D: d\ndrive E: e\n");
  m.application("d", {"$BYE$"});
  m.application("e", {"$BYE$"});
  EXPECT_EQ(m.run(), 0);
  const std::string log = m.log();
  // The tail starts with the status digit and five digits of buffer offset, and ends with the home
  // directory, here the 8 characters of D:\KELV\.
  const auto tail = log.substr(log.find("tail=") + 5, 19);
  auto parsed = kelv::handoff::parse_tail(tail);
  ASSERT_TRUE(parsed) << log;
  EXPECT_EQ(parsed->status, '0');
  EXPECT_EQ(parsed->offset, kelv::layout::buffer);
  EXPECT_EQ(parsed->home, "D:\\KELV\\");
  EXPECT_EQ(tail.substr(1, 5), "00318");  // right-aligned and filled with zeros
  EXPECT_EQ(test_support::screen_text(m.t.screen()), std::string(25, '\n')) << "$BYE$ clears the screen";
}

// One table of buffer contents: what is started, with which tail, the status digit
// at the next start, and whether the launcher paused. COMSPEC here is a host program
// that logs the tail it is given.
TEST(Launcher, BufferContents) {
  // The plan runs the command at start 0 and says $BYE$ at start 1, so the outcome of the command
  // is the digit in the second tail. An empty logged text means that no .EXE may have written to
  // the log.
  struct Case {
    const char* what;
    std::string command;
    std::string logged;  // the line the started program writes to the log
    const char* status;  // the digit at the second start
    int pauses;          // keys the launcher waits for
  };
  // A cleared screen starts the program at 1;1, a kept one at 2;1, below the line the application
  // wrote. In C:\KELV.X\PROG.BAT the first dot belongs to the directory, so .X is compared, the
  // file is started as a program and 3 comes back. In the NUL case .BAT is still found behind the
  // NUL, but the tail handed over ends before it. For argument texts the limit lies between 72 and
  // 73 characters.
  const std::vector<Case> cases = {
      {"batch file: the interpreter with its 16-byte tail, screen cleared", "C:\\KELV\\X.BAT",
       "SHELL.COM tail=[/C C:\\KELV\\X.BAT] at=1;1", "1", 1},
      {"longer extension starting BAT", "C:\\KELV\\X.BATX", "SHELL.COM tail=[/C C:\\KELV\\X.BATX]", "1", 1},
      {"a batch command keeps its bar", "C:\\KELV\\X.BAT|not an argument",
       "SHELL.COM tail=[/C C:\\KELV\\X.BAT|not an argument]", "1", 1},
      {"program alone, screen cleared first", "C:\\KELV\\PROG.EXE", "PROG.EXE tail=[] at=1;1", "1", 1},
      {"program with an argument text, screen kept", "C:\\KELV\\PROG.EXE|-x two", "PROG.EXE tail=[-x two] at=2;1", "4", 0},
      {"argument text as it stands", "C:\\KELV\\PROG.EXE| y", "PROG.EXE tail=[ y]", "4", 0},
      {"missing program", "C:\\KELV\\NOSUCH.EXE", "", "3", 0},
      {"the text ends at a dollar", "C:\\KELV\\PROG.EXE$junk", "PROG.EXE tail=[]", "1", 1},
      {"a lower-case .bat is no batch file", "C:\\KELV\\LOWER.bat", "", "3", 0},
      {"the first dot decides", "C:\\KELV.X\\PROG.BAT", "", "3", 0},
      {"a NUL does not stop the batch test", "C:\\KELV\\PROG\\0.BAT", "SHELL.COM tail=[/C C:\\KELV\\PROG]", "1", 1},
      {"empty command", "\\0", "", "3", 0},
      {"a bar with nothing after it", "C:\\KELV\\PROG.EXE|", "", "3", 0},
      {"an argument text over 72 characters", "P.EXE|" + std::string(73, 'a'), "", "3", 0},
      {"72 characters are carried", "P.EXE|" + std::string(72, 'a'), "P.EXE tail=[" + std::string(72, 'a') + "]", "4", 0},
  };
  for (const auto& c : cases) {
    LauncherMachine m("drive C: c\n", "env COMSPEC=C:\\SHELL.COM\nenv LOG={dir}/log\nenv PLAN={dir}/plan\n");
    m.application("c", {c.command, "$BYE$"});
    // PROG.EXE and SHELL.COM print something because a blank screen skips the pause, and the
    // queued key would then be left over. P.EXE needs no output, as it is started only with an
    // argument text, which does not pause.
    m.program("c/KELV/PROG.EXE", "printf 'program output'\n");
    m.program("c/SHELL.COM", "printf 'shell output'\n");
    m.program("c/P.EXE");
    // The file is really there, so the 3 for the lower-case name comes from how the name is
    // treated and not from a missing file.
    m.t.dir.file("c/KELV/LOWER.bat", "@ECHO lower\r\n");
    for (int i = 0; i < c.pauses; ++i) m.t.console->key(keys::ch('x'));
    EXPECT_EQ(m.run(), 0) << c.what;
    const std::string log = m.log();
    if (!c.logged.empty()) EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
    else EXPECT_EQ(log.find(".EXE tail"), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(status_at(log, 1), c.status) << c.what << "\n" << log;
    EXPECT_EQ(m.t.console->keys_left(), 0u) << c.what << ": the pause took its key";
  }
}

// The status digit of each outcome of a start, for the plain and the argument form.
TEST(Launcher, StatusDigitOfEachOutcome) {
  struct Case {
    const char* command;
    uint16_t error;  // what the start gives back
    char status;
  };
  const Case cases[] = {
      {"C:\\KELV\\P.EXE", 0, '1'},     {"C:\\KELV\\P.EXE", 8, '2'},     {"C:\\KELV\\P.EXE", 2, '3'},
      {"C:\\KELV\\P.EXE|a", 0, '4'},   {"C:\\KELV\\P.EXE|a", 8, '2'},   {"C:\\KELV\\P.EXE|a", 5, '3'},
      {"C:\\KELV\\X.BAT", 8, '2'},
  };
  for (const auto& c : cases) {
    // The zeros also end the strings: neither copy below brings a NUL of its own, as 14 is exactly
    // the length of Z:\COMMAND.COM.
    std::vector<uint8_t> segment(kelv::layout::segment_bytes, 0);
    std::memcpy(segment.data() + kelv::layout::buffer, c.command, std::strlen(c.command));
    std::memcpy(segment.data() + kelv::layout::interpreter_path, "Z:\\COMMAND.COM", 14);
    const auto outcome =
        kelv::carry_out_command(segment, [&](const std::string&, const std::string&) { return c.error; }, [] {});
    EXPECT_EQ(outcome.status, c.status) << c.command << " " << c.error;
    EXPECT_EQ(segment[kelv::layout::app_tail + 1], c.status) << c.command << ": the digit in the tail";
  }
}

// Here COMSPEC is the built-in interpreter, so the batch file is really carried out. The blank
// between the program name and its arguments stays part of the tail, hence the one before "batch".
TEST(Launcher, BatchFilesRunThroughTheBuiltInInterpreter) {
  LauncherMachine m;
  m.application("c", {"C:\\KELV\\X.BAT", "$BYE$"});
  m.program("c/KELV/SHOW.EXE");
  m.t.dir.file("c/KELV/X.BAT", "@C:\\KELV\\SHOW.EXE batch says hi\r\n");
  m.t.console->key(keys::ch('x'));
  EXPECT_EQ(m.run(), 0);
  EXPECT_NE(m.log().find("SHOW.EXE tail=[ batch says hi]"), std::string::npos) << m.log();
}

TEST(Launcher, ArgumentFormKeepsTheScreenAndTheRepeatRunsWithoutArguments) {
  LauncherMachine m;
  // Start 0 leaves the command with its argument and start 1 leaves the buffer alone. The launcher
  // has meanwhile put a NUL where the bar was, so the second run sees only C:\KELV\PROG.EXE: it
  // gets an empty tail and a cleared screen, and the status changes from 4 to 1.
  m.application("c", {"C:\\KELV\\PROG.EXE|one", "KEEP", "$BYE$"});
  m.program("c/KELV/PROG.EXE");
  m.t.console->key(keys::ch('x'));  // the repeat pauses: it is a program alone now
  EXPECT_EQ(m.run(), 0);
  const std::string log = m.log();
  EXPECT_NE(log.find("PROG.EXE tail=[one] at=2;1"), std::string::npos) << log;  // after the application's line
  EXPECT_NE(log.find("PROG.EXE tail=[] at=1;1"), std::string::npos) << log;     // the "|" became a NUL
  EXPECT_EQ(status_at(log, 1), "4");
  EXPECT_EQ(status_at(log, 2), "1");
}

// Only one key is scripted for two commands. If the blank screen after CLS paused as well, it
// would take that key and the snapshot would show no prompt text. The prompt stands on the last
// row, 24 counted from 0, from column 20, and is 35 characters long.
TEST(Launcher, ABlankScreenSkipsThePromptAndTextShowsIt) {
  LauncherMachine m;
  m.application("c", {"C:\\KELV\\BLANK.BAT", "C:\\KELV\\TEXT.BAT", "$BYE$"});
  m.t.dir.file("c/KELV/BLANK.BAT", "@CLS\r\n");
  m.t.dir.file("c/KELV/TEXT.BAT", "@ECHO some text\r\n");
  std::string prompt_row;
  m.t.console->action([&] { prompt_row = test_support::screen_row(m.t.screen(), 24); }).key(keys::ch('x'));
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(prompt_row.substr(0, 20 + 35), std::string(20, ' ') + "Press any key to return to Kelvo...");
  EXPECT_EQ(m.t.console->keys_left(), 0u);
}

TEST(Launcher, PromptKeepsTheCellsAttributes) {
  LauncherMachine m;
  m.application("c", {"C:\\KELV\\COLOUR.EXE", "$BYE$"});
  // Sets a blue background, clears the screen so that the cells take it on, and writes a word so
  // that the screen is not blank and the prompt appears.
  auto p = m.t.dir.file("c/KELV/COLOUR.EXE", "#!/bin/sh\nprintf '\\033[44m\\033[2J\\033[1;1Hblue'\n");
  ::chmod(p.c_str(), 0755);
  uint8_t attr = 0;
  m.t.console->action([&] { attr = m.t.screen().cell(24, 20).attr; }).key(keys::ch('x'));
  m.run();
  // Bits 4 to 6 of a text attribute are the background colour, and 1 is blue. The cell read is the
  // first one of the prompt, so writing it with a fixed attribute would be noticed.
  EXPECT_EQ(attr & 0x70, 0x10);
}

// Ctrl-C (and Ctrl-Break) at the key prompt are ignored: the prompt goes on waiting
// for a key, whichever way the Ctrl-C comes.
TEST(Launcher, CtrlCAtThePromptIsIgnoredAndThePromptWaitsOn) {
  for (int how = 0; how < 2; ++how) {
    LauncherMachine m;
    m.application("c", {"C:\\KELV\\TEXT.BAT", "$BYE$"});
    m.t.dir.file("c/KELV/TEXT.BAT", "@ECHO some text\r\n");
    std::string after_ctrl_c;
    if (how == 0) m.t.console->ctrl_break().ctrl_break();
    else m.t.console->key(platform::Key{0x03, 0x2E}).key(platform::Key{0x03, 0x2E});  // Ctrl-C as a key
    m.t.console->action([&] { after_ctrl_c = test_support::screen_row(m.t.screen(), 24); }).key(keys::ch('x'));
    EXPECT_EQ(m.run(), 0) << how;
    EXPECT_EQ(after_ctrl_c.substr(20, 35), "Press any key to return to Kelvo...") << how;
    EXPECT_EQ(m.t.console->keys_left(), 0u) << how << ": the pause waited for the key after the Ctrl-Cs";
    EXPECT_EQ(status_at(m.log(), 1), "1") << how;
  }
}

TEST(Launcher, NoComspecMakesBatchCommandsReportThree) {
  LauncherMachine m("drive C: c\n", "env LOG={dir}/log\nenv PLAN={dir}/plan\n");
  m.application("c", {"C:\\KELV\\X.BAT", "$BYE$"});
  // The batch file exists, so the missing interpreter alone causes the 3.
  m.t.dir.file("c/KELV/X.BAT", "@ECHO hi\r\n");
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(status_at(m.log(), 1), "3");
}

// Declared ahead because tests before its definition use it.
std::string box_text(TestPc& t);

// Ctrl-C in a batch file's PAUSE, or in a program a batch file runs, ends that batch
// file only on Y; the launcher carries on as after any command either way.
TEST(Launcher, CtrlCInABatchFileEndsOnlyTheBatchFile) {
  for (char answer : {'y', 'n'}) {
    LauncherMachine m;
    m.application("c", {"C:\\KELV\\P.BAT", "$BYE$"});
    m.t.dir.file("c/KELV/P.BAT", "@ECHO before\r\n@PAUSE\r\n@ECHO after\r\n");
    std::string prompt_screen;
    // The break interrupts PAUSE and the answer goes to the batch question. The next key is for
    // the launcher's own prompt, and the snapshot before it shows what the batch file left on the
    // screen.
    m.t.console->ctrl_break().key(keys::ch(answer));
    m.t.console->action([&] { prompt_screen = test_support::screen_text(m.t.screen()); }).key(keys::ch('x'));
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(status_at(m.log(), 1), "1") << "the application came back\n" << m.log();
    // The answer is echoed in upper case, so y appears as Y.
    EXPECT_NE(prompt_screen.find(std::string("Terminate batch job (Y/N)? ") + char(std::toupper(answer))),
              std::string::npos)
        << prompt_screen;
    // Both directions are checked: "after" has to appear on n and has to be missing on y.
    EXPECT_EQ(prompt_screen.find("after") != std::string::npos, answer == 'n') << prompt_screen;
    EXPECT_EQ(m.t.console->keys_left(), 0u);
  }
}

// A batch file that names another without CALL hands over to it and does not return, so this one
// starts itself over and over and has no end of its own. The y answers the batch question, and the
// x is for the launcher's prompt.
TEST(Launcher, ASelfChainingBatchFileRunsUntilCtrlCAndYAndTheApplicationComesBack) {
  auto console = std::make_unique<test_support::ActingConsole>();
  // The break comes only after many looks at the console, so the file has been chaining for a
  // while by then.
  console->break_at_look = 20000;
  console->key(keys::ch('y')).key(keys::ch('x'));
  LauncherMachine m("drive C: c\n", standard_env, std::move(console));
  m.application("c", {"C:\\KELV\\LOOP.BAT", "$BYE$"});
  m.t.dir.file("c/KELV/LOOP.BAT", "@C:\\KELV\\LOOP.BAT\r\n");
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(status_at(m.log(), 1), "1") << m.log();
  EXPECT_EQ(m.t.console->keys_left(), 0u);
}

TEST(Launcher, CtrlCInALaunchedProgramEndsOnlyThatProgram) {
  auto console = std::make_unique<test_support::ActingConsole>();
  // Taken before the console is moved into the machine, because the unique_ptr is empty
  // afterwards. The pointer is good as long as m lives.
  auto* acting = console.get();
  LauncherMachine m("drive C: c\n", standard_env, std::move(console));
  m.application("c", {"C:\\KELV\\ASK.EXE", "$BYE$"});
  // read blocks with no input, so "never" could appear only if the program survived the break.
  auto p = m.t.dir.file("c/KELV/ASK.EXE", "#!/bin/sh\nprintf 'asking'\nread answer\nprintf 'never'\n");
  ::chmod(p.c_str(), 0755);
  std::string prompt_screen;
  acting->action([&] { prompt_screen = test_support::screen_text(m.t.screen()); }).key(keys::ch('x'));
  // The break waits for the program's own text, so it cannot arrive before the program is running.
  // A program ended this way still counts as started and reports 1.
  acting->break_child_once_shown = "asking";
  EXPECT_EQ(m.run(), 0);
  EXPECT_NE(prompt_screen.find("asking"), std::string::npos) << prompt_screen;
  EXPECT_EQ(prompt_screen.find("never"), std::string::npos) << prompt_screen;
  EXPECT_EQ(status_at(m.log(), 1), "1");
}

// The sample application at its menu: Ctrl-C leaves Kelvo as its Quit choice does,
// rather than ending it without a command (which the launcher would take for an
// application that cannot run).
TEST(Launcher, CtrlCAtTheDemoApplicationsMenuQuitsKelvo) {
  // A Ctrl-C each time the menu is on the screen, for as many starts as there are.
  struct BreakAtEveryMenu : test_support::ActingConsole {
    void present(const platform::Video& screen) override {
      // Arms the break again once the base class has used up its text. This has to come before the
      // base call, so that the screen being presented is already searched for the menu.
      if (break_child_once_shown.empty()) break_child_once_shown = "Your choice:";
      ActingConsole::present(screen);
    }
  };
  LauncherMachine m("drive C: c\n", standard_env, std::make_unique<BreakAtEveryMenu>());
  fs::create_directories(m.t.dir.path() / "c" / "KELV");
  fs::copy_file(KELV_DEMO_APP, m.t.dir.path() / "c" / "KELV" / "GANTREX.EXE");
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(box_text(m.t).find("COULD NOT RUN"), std::string::npos) << box_text(m.t);
  // Status 3 on the screen would mean that the application was started again after a command that
  // failed, instead of Kelvo being left.
  EXPECT_EQ(test_support::screen_text(m.t.screen()).find("Started with status 3"), std::string::npos);
}

TEST(Launcher, CtrlCInTheBuiltInInterpreterEndsOnlyItsCommand) {
  LauncherMachine m;
  // The interpreter is started as an ordinary program with an argument text, so the status is 4
  // and the launcher does not pause. The break is therefore the only input needed, and no batch
  // question is asked.
  m.application("c", {"Z:\\COMMAND.COM|/C PAUSE", "$BYE$"});
  m.t.console->ctrl_break();
  EXPECT_EQ(m.run(), 0);
  EXPECT_EQ(status_at(m.log(), 1), "4") << m.log();
  EXPECT_EQ(m.t.console->keys_left(), 0u);
}

// An application that ends by a signal, or without leaving a new command, twice in a
// row ends the launcher with the COULD NOT RUN box; once, its old command is carried
// out again, and the same command written anew each time is a new command.
TEST(Launcher, AnApplicationThatCrashesOrLeavesNoNewCommandTwiceEndsTheLauncher) {
  struct Case {
    const char* what;
    std::vector<std::string> plan;
    int starts;
    bool box;
  };
  const std::string prog = "C:\\KELV\\PROG.EXE|x";
  const Case cases[] = {
      {"never writes", {"KEEP", "KEEP", "KEEP"}, 2, true},
      {"an empty command twice", {"\\0", "$", "$BYE$"}, 2, true},
      {"a command, then nothing new twice", {prog, "KEEP", "KEEP", "$BYE$"}, 3, true},
      {"nothing new once, then a command", {"KEEP", prog, "KEEP", prog, "$BYE$"}, 5, false},
      {"a command, then a crash at every start", {prog, "SEGV", "SEGV", "SEGV", "$BYE$"}, 3, true},
      {"a new command each time, but a crash after writing it", {"SEGV:" + prog, "SEGV:" + prog, "$BYE$"}, 2, true},
      {"a crash between good endings", {"SEGV:" + prog, prog, "SEGV", "$BYE$"}, 4, false},
      {"the same batch file written anew each time",
       {"C:\\KELV\\BLANK.BAT", "C:\\KELV\\BLANK.BAT", "C:\\KELV\\BLANK.BAT", "$BYE$"}, 4, false},
  };
  for (const auto& c : cases) {
    LauncherMachine m;
    m.application("c", c.plan);
    m.program("c/KELV/PROG.EXE");
    m.t.dir.file("c/KELV/BLANK.BAT", "@CLS\r\n");
    m.t.console->key(keys::ch('x')).key(keys::ch('x'));  // the repeats of PROG.EXE without its argument pause
    EXPECT_EQ(m.run(), 0) << c.what;
    const std::string log = m.log();
    EXPECT_NE(log.find("app " + std::to_string(c.starts - 1) + " tail="), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("app " + std::to_string(c.starts) + " tail="), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(box_text(m.t).find("COULD NOT RUN Kelvo") != std::string::npos, c.box) << c.what;
  }
}

// While the application runs, its buffer shows no command; one it does not replace
// is carried out again exactly as it stood.
TEST(Launcher, TheOldCommandStandsWhenTheApplicationWritesNone) {
  LauncherMachine m;
  m.application("c", {"C:\\KELV\\PROG.EXE$junk", "KEEP", "$BYE$"});
  m.program("c/KELV/PROG.EXE");
  m.t.console->key(keys::ch('x')).key(keys::ch('x'));
  EXPECT_EQ(m.run(), 0);
  const std::string log = m.log();
  EXPECT_EQ(status_at(log, 1), "1") << log;
  EXPECT_EQ(status_at(log, 2), "1") << log;
  std::size_t runs = 0;
  for (std::size_t at = 0; (at = log.find("PROG.EXE tail=[]", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 2u) << log;
}

// An application that cuts the launcher's shared memory object short, or breaks the
// marks around the buffer, leaves a bad buffer: a command that failed to start
// (status 3), with no crash; twice in a row it ends the launcher as an empty one does.
TEST(Launcher, ATruncatedSegmentOrBrokenMarksAreABadBuffer) {
  struct Case {
    const char* what;
    std::vector<std::string> plan;
    const char* statuses;   // of the starts after the first
    const char* truncated;  // what the application logged, proving the cut
    bool program_runs, box;
  };
  const Case cases[] = {
      {"cut to nothing", {"C:\\KELV\\PROG.EXE", "TRUNCATE 0", "$BYE$"}, "13", "truncated to 0", true, false},
      {"cut inside the buffer", {"TRUNCATE 330", "C:\\KELV\\PROG.EXE", "$BYE$"}, "31", "truncated to 330", true, false},
      {"the guard overwritten", {"SMASH C:\\KELV\\PROG.EXE", "$BYE$"}, "3", "", false, false},
      {"cut twice in a row", {"TRUNCATE 0", "TRUNCATE 10", "$BYE$"}, "3", "truncated to 10", false, true},
  };
  for (const auto& c : cases) {
    LauncherMachine m;
    m.application("c", c.plan);
    m.program("c/KELV/PROG.EXE");
    m.t.console->key(keys::ch('x')).key(keys::ch('x'));
    EXPECT_EQ(m.run(), 0) << c.what;
    const std::string log = m.log();
    EXPECT_NE(log.find(c.truncated), std::string::npos) << c.what << ": the object really shrank\n" << log;
    std::string statuses;
    for (int n = 1; n <= static_cast<int>(std::strlen(c.statuses)); ++n) statuses += status_at(log, n);
    EXPECT_EQ(statuses, c.statuses) << c.what << "\n" << log;
    EXPECT_EQ(box_text(m.t).find("COULD NOT RUN Kelvo") != std::string::npos, c.box) << c.what;
    EXPECT_EQ(log.find("PROG.EXE tail") != std::string::npos, c.program_runs)
        << c.what << ": only a command from a sound buffer runs\n" << log;
  }
}

TEST(Launcher, TheSecondCodeOfAnExtendedKeyIsNoKeyForTheNextPrompt) {
  LauncherMachine m;
  m.application("c", {"C:\\KELV\\TEXT.BAT", "C:\\KELV\\TEXT.BAT", "$BYE$"});
  m.t.dir.file("c/KELV/TEXT.BAT", "@ECHO some text\r\n");
  bool second_prompt_waited = false;
  // An arrow key arrives as two codes. If the second one stayed behind after the first prompt, it
  // would answer the second prompt and the action and the x would not be reached.
  m.t.console->key(keys::up).action([&] { second_prompt_waited = true; }).key(keys::ch('x'));
  EXPECT_EQ(m.run(), 0);
  EXPECT_TRUE(second_prompt_waited);
  EXPECT_EQ(m.t.console->keys_left(), 0u);
}

std::string box_text(TestPc& t) {
  std::string out;
  // Rows 8 to 18 are the 11 rows of the message box, borders included.
  for (int r = 8; r <= 18; ++r) out += test_support::screen_row(t.screen(), r) + "\n";
  return out;
}

// No application is put on any drive, so the search itself fails; the launcher still returns 0 and
// tells the user only through the box.
TEST(Launcher, CouldNotFindBox) {
  LauncherMachine m;
  EXPECT_EQ(m.run(), 0);
  const std::string expected_box = test_support::expected(R"(
 ┌──────────────────────────────────────────────────────────────────────┐
 │                                                                      │
 │                                                                      │
 │                         COULD NOT FIND Kelvo                         │
 │                                                                      │
 │            The directory containing Kelvo must be in your            │
 │            root directory. Reinstall Kelvo and try again.            │
 │                                                                      │
 │                                                                      │
 │                                                                      │
 └──────────────────────────────────────────────────────────────────────┘
)");
  std::string actual;
  for (int r = 8; r <= 18; ++r) {
    std::string row = test_support::screen_row(m.t.screen(), r);
    // Trailing blanks are cut from each row. On an all-blank row find_last_not_of gives npos, and
    // adding 1 wraps to 0, so the row becomes empty.
    actual += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
  }
  EXPECT_EQ(actual, expected_box);
  // This is the first letter of the title, yellow on blue.
  EXPECT_EQ(m.t.screen().cell(11, 27).attr, 0x1E);
  EXPECT_EQ(m.t.screen().cursor(), (platform::CursorPos{20, 1}));
}

// The search is satisfied by the name, directory or not; only the start fails, which leads to the
// COULD NOT RUN box and not to COULD NOT FIND. The blanks in front of the searched texts check
// their indentation as well.
TEST(Launcher, ADirectoryNamedGantrexCountsAsFoundAndCannotRun) {
  LauncherMachine m;
  m.t.dir.folder("c/KELV/GANTREX.EXE");
  EXPECT_EQ(m.run(), 0);
  const std::string box = box_text(m.t);
  EXPECT_NE(box.find("                 COULD NOT RUN Kelvo"), std::string::npos) << box;
  EXPECT_NE(box.find("       Kelvo could not be found or is corrupted."), std::string::npos);
  EXPECT_NE(box.find("         Please reinstall Kelvo and try again."), std::string::npos);
}

TEST(Launcher, MemoryOverloadAtStartAndAfterACommand) {
  // With 453 the first start succeeds and the shortage shows only when the application is to come
  // back after PROG.EXE. Both ways must end in the same box.
  for (const char* memory : {"memory-kb 440\n", "memory-kb 453\n"}) {  // short at start; short after the command
    LauncherMachine m(std::string("drive C: c\n") + memory);
    m.application("c", {"C:\\KELV\\PROG.EXE", "$BYE$"});
    m.program("c/KELV/PROG.EXE");
    EXPECT_EQ(m.run(), 0);
    const std::string box = box_text(m.t);
    EXPECT_NE(box.find("                  MEMORY OVERLOAD"), std::string::npos) << memory << box;
    EXPECT_NE(box.find("           Kelvo is too large to fit into"), std::string::npos);
    EXPECT_NE(box.find("    memory. Remove all memory resident programs"), std::string::npos);
    EXPECT_NE(box.find("                 and restart Kelvo."), std::string::npos);
  }
}

// The same on the PC at the profile's kilobytes: DOS keeps 40 KB, and a command
// leaves the launcher's 4 KB taken, so 451 KB start the application and 455 KB go on after a command.
TEST(Launcher, MemoryOverloadAtTheKilobytesOfTheLimit) {
  struct Case {
    int kb;
    int starts;
    bool overload;
  };
  for (const Case c : {Case{450, 0, true}, Case{451, 1, true}, Case{454, 1, true}, Case{455, 2, false}}) {
    LauncherMachine m("drive C: c\nmemory-kb " + std::to_string(c.kb) + "\n");
    m.application("c", {"C:\\KELV\\BLANK.BAT", "$BYE$"});
    m.t.dir.file("c/KELV/BLANK.BAT", "@CLS\r\n");
    EXPECT_EQ(m.run(), 0);
    const std::string log = m.log();
    EXPECT_EQ(log.find("app " + std::to_string(c.starts) + " tail="), std::string::npos) << c.kb << "\n" << log;
    if (c.starts > 0) {
      EXPECT_NE(log.find("app " + std::to_string(c.starts - 1) + " tail="), std::string::npos) << c.kb << "\n" << log;
    }
    EXPECT_EQ(box_text(m.t).find("MEMORY OVERLOAD") != std::string::npos, c.overload) << c.kb;
  }
}

// The memory checks at their limit, 26,250 paragraphs, and one paragraph below it:
// at start (what the own block could grow to) and after a command (the largest free block).
TEST(Launcher, MemoryChecksAtTheLimitAndOneBelow) {
  struct MemoryDos : test_support::HookedDos {
    using HookedDos::HookedDos;
    uint16_t at_start = 0, after_command = 0;
    uint16_t own_block_limit() override { return at_start; }
    uint16_t largest_free_block() override { return after_command; }
  };
  struct Case {
    uint16_t at_start, after_command;
    int starts;  // of the application
    bool overload;
  };
  const Case cases[] = {
      {26250, 26250, 2, false},
      {26249, 26250, 0, true},
      {26250, 26249, 1, true},
  };
  for (const auto& c : cases) {
    LauncherMachine m;
    m.application("c", {"C:\\KELV\\BLANK.BAT", "$BYE$"});
    m.t.dir.file("c/KELV/BLANK.BAT", "@CLS\r\n");
    MemoryDos dos(m.t.dos());
    dos.at_start = c.at_start;
    dos.after_command = c.after_command;
    EXPECT_EQ(kelv::run_launcher({m.t.screen(), m.t.pc->keyboard(), m.t.pc->machine(), dos}), 0);
    const std::string log = m.log();
    EXPECT_EQ(log.find("app " + std::to_string(c.starts) + " tail="), std::string::npos) << c.at_start << "\n" << log;
    if (c.starts > 0) {
      EXPECT_NE(log.find("app " + std::to_string(c.starts - 1) + " tail="), std::string::npos) << log;
    }
    EXPECT_EQ(box_text(m.t).find("MEMORY OVERLOAD") != std::string::npos, c.overload) << c.at_start << " " << c.after_command;
  }
}

// A command text of all 80 bytes is ended by the guard; one of 79 by its NUL.
TEST(Launcher, CommandTextsOfEightyBytesEndAtTheGuard) {
  for (std::size_t length : {std::size_t{79}, std::size_t{80}}) {
    std::vector<uint8_t> segment(kelv::layout::segment_bytes, 0);
    const std::string text = "C:\\" + std::string(length - 3, 'P');
    std::memcpy(segment.data() + kelv::layout::buffer, text.data(), length);
    segment[kelv::layout::guard] = '$';
    std::string started;
    kelv::carry_out_command(segment, [&](const std::string& p, const std::string&) { started = p; return uint16_t{0}; }, [] {});
    EXPECT_EQ(started, text) << length;
    EXPECT_EQ(segment[kelv::layout::guard], '$') << length << ": the guard is left as it is";
  }
  // A batch file's text of 80 bytes fills the interpreter tail to its CR, and no further.
  std::vector<uint8_t> segment(kelv::layout::segment_bytes, 0xEE);
  const std::string batch = "C:\\" + std::string(73, 'B') + ".BAT";
  std::memcpy(segment.data() + kelv::layout::buffer, batch.data(), 80);
  segment[kelv::layout::guard] = '$';
  std::memcpy(segment.data() + kelv::layout::interpreter_path, "Z:\\COMMAND.COM", 15);
  std::string tail;
  kelv::carry_out_command(segment, [&](const std::string&, const std::string& t) { tail = t; return uint16_t{0}; }, [] {});
  EXPECT_EQ(tail, "/C " + batch);
  EXPECT_EQ(segment[kelv::layout::interpreter_tail], 83);
  EXPECT_EQ(segment[kelv::layout::interpreter_tail + 84], '\r');
  EXPECT_EQ(segment[kelv::layout::interpreter_tail + 85], 0xEE) << "nothing past the tail";
}

// The segment's shared object as the launcher hands it to its application, with the
// marks around the buffer; its descriptor, or -1.
int marked_for_the_application(const platform::DataSegment& seg) {
  const int fd = shm_open(kelv::handoff::segment_name(seg.segment).c_str(), O_RDWR, 0);
  if (fd < 0) return -1;
  if (pwrite(fd, "1111111111", 10, kelv::layout::handoff_area) != 10 || pwrite(fd, "$", 1, kelv::layout::guard) != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// The application's client writes commands of up to 80 bytes, and no more.
TEST(HandOff, TheClientWritesCommandsOfUpToEightyBytes) {
  TestPc t("drive C: c\n");
  platform::DataSegment seg = t.dos().data_segment(kelv::layout::segment_bytes);
  const int fd = marked_for_the_application(seg);
  ASSERT_GE(fd, 0);
  auto buffer = kelv::handoff::Buffer::open({'0', static_cast<uint16_t>(kelv::layout::buffer), seg.segment, "C:\\KELV\\"});
  ASSERT_TRUE(buffer);
  EXPECT_FALSE(buffer->write_command(std::string(81, 'x')));
  EXPECT_EQ(buffer->command(), "") << "nothing of a text too long is written";
  EXPECT_TRUE(buffer->write_command(std::string(80, 'y')));
  EXPECT_EQ(buffer->command(), std::string(80, 'y'));
  char guard = 0;
  ASSERT_EQ(pread(fd, &guard, 1, kelv::layout::guard), 1);
  EXPECT_EQ(guard, '$');
  EXPECT_TRUE(buffer->write_command("short"));
  EXPECT_EQ(buffer->command(), "short");
  close(fd);
}

// An object cut short by someone else while the application holds the buffer costs
// the application no crash: what is gone reads as nothing, and the PC finds the
// segment damaged whatever the application then writes.
TEST(HandOff, TheClientSurvivesAnObjectCutShort) {
  TestPc t("drive C: c\n");
  platform::DataSegment seg = t.dos().data_segment(kelv::layout::segment_bytes);
  const int fd = marked_for_the_application(seg);
  ASSERT_GE(fd, 0);
  auto buffer = kelv::handoff::Buffer::open({'0', static_cast<uint16_t>(kelv::layout::buffer), seg.segment, "C:\\KELV\\"});
  ASSERT_TRUE(buffer);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  EXPECT_EQ(buffer->command(), "");
  buffer->write_command("C:\\KELV\\NOOP.EXE");
  struct stat st{};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_LT(st.st_size, static_cast<off_t>(kelv::layout::segment_bytes)) << "the object is not given its size back";
  close(fd);
}

TEST(Launcher, ComspecIsCopiedWithItsLimits) {
  struct Case {
    std::string env;
    std::string path;
  };
  const std::string block_end(2, '\0');
  const Case cases[] = {
      {"PATH=Z:\\" + std::string(1, '\0') + "COMSPEC=Z:\\COMMAND.COM" + block_end, "Z:\\COMMAND.COM"},
      {"COMSPEC=C:\\A$B.COM" + block_end, "C:\\A"},
      {"comspec=Z:\\X.COM" + block_end, ""},
      {std::string(1, '\0') + "COMSPEC=Z:\\X.COM" + block_end, ""},
      {"COMSPEC=" + std::string(80, 'x') + block_end, ""},
      {"COMSPEC=" + std::string(79, 'x') + block_end, std::string(79, 'x')},
      {std::string(10001, 'x'), ""},
      // A string gives up the walk when no NUL is met within 10,000 characters.
      {std::string(9999, 'x') + '\0' + "COMSPEC=Z:\\C.COM" + block_end, "Z:\\C.COM"},
      {std::string(10000, 'x') + '\0' + "COMSPEC=Z:\\C.COM" + block_end, ""},
      // The bound holds for each string, not for the walk.
      {std::string(4000, 'a') + '\0' + std::string(4000, 'b') + '\0' + std::string(4000, 'c') + '\0' +
           "COMSPEC=Z:\\COMMAND.COM" + block_end,
       "Z:\\COMMAND.COM"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> env(c.env.begin(), c.env.end());
    std::vector<uint8_t> path(90, 0xEE);
    kelv::find_comspec(env, std::span(path.data(), 80));
    std::string got(path.begin(), path.begin() + 80);
    got = got.substr(0, std::min(got.find('\0'), got.find('\xEE')));
    EXPECT_EQ(got, c.path);
    EXPECT_EQ(path[85], 0xEE) << "nothing past the interpreter path";
  }
}

TEST(Launcher, BlankScreenTestReadsTheStartUpPage) {
  platform::pc::TextScreen screen(platform::mode_colour_text);
  EXPECT_TRUE(kelv::screen_is_blank(screen, 3, 0));
  // The last cell of the page gets a blank with another attribute, so the test reaches the end of
  // the page and must look only at the character.
  screen.set_cell(24, 79, platform::Cell{' ', 0x4F});
  EXPECT_TRUE(kelv::screen_is_blank(screen, 3, 0)) << "attributes are not looked at";
  screen.set_cell(3, 3, platform::Cell{0, 0x07});
  EXPECT_FALSE(kelv::screen_is_blank(screen, 3, 0)) << "a NUL is not blank";
  // The NUL written above lies on page 0, so page 1 is still blank.
  EXPECT_TRUE(kelv::screen_is_blank(screen, 3, 1)) << "page 1 is elsewhere";
}

}  // namespace
