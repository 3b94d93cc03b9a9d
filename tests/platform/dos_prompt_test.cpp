// COMMAND.COM's prompt and internal commands on the test PC: a table of command lines
// with the screens and files they leave, the line editing of the prompt, AUTOEXEC.BAT at
// start, and the files that name programs of the PC.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/builtin/builtin.h"
#include "platform/pc/machine/pc_program_file.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using test_support::TestPc;
namespace keys = platform::console::keys;

const char* const machine =
    "diskette A: a\ndrive C: c free=1234567\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n";

// Every file of the tests made at 31 May 1994, 6:22 in the evening (local time, as DOS shows it).
void stamp(const std::filesystem::path& p) {
  std::tm tm{};
  tm.tm_year = 94;
  tm.tm_mon = 4;
  tm.tm_mday = 31;
  tm.tm_hour = 18;
  tm.tm_min = 22;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

struct PromptPc : TestPc {
  explicit PromptPc(const std::string& profile = machine) : TestPc(profile) {}
  void file(const std::string& rel, const std::string& text) { stamp(dir.file(rel, text)); }
  void folder(const std::string& rel) { stamp(dir.folder(rel)); }
  // One line as /C runs it, from a blank screen.
  int run(const std::string& line) {
    builtin::DosPromptStart start;
    start.autoexec = false;
    start.line = line;
    return builtin::run_dos_prompt(pc->services(), start);
  }
  // The prompt, typed by the console's keys (which end with EXIT).
  int prompt(bool autoexec = false) {
    builtin::DosPromptStart start;
    start.autoexec = autoexec;
    return builtin::run_dos_prompt(pc->services(), start);
  }
  std::string screen() { return test_support::screen_text(pc->screen()); }
  bool has(const std::string& rel) { return std::filesystem::exists(dir.path() / rel); }
  std::string read(const std::string& rel) { return test_support::read_host_file(dir.path() / rel); }
};

// The rows given, then blank rows to the bottom of the screen.
std::string rows(const std::string& raw) {
  std::string text = test_support::expected(raw);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  for (; lines < screen_rows; ++lines) text += "\n";
  return text;
}

// The files of every case: C:\ holding two text files, a program and a folder with one file.
void common_files(PromptPc& t) {
  t.file("c/README.TXT", "Read me.\r\n");
  t.file("c/NOTES.TXT", std::string(1234, 'n'));  // as `notes` below
  t.file("c/TOOL.EXE", "#!/bin/sh\n");
  t.file("c/SUB/ONE.DAT", "one");
  t.folder("c/SUB");
  t.folder("c");
}

struct Case {
  const char* line;
  const char* screen;
  // Host files after the line: contents, or nullptr for a file that must be gone.
  std::vector<std::pair<const char*, const char*>> files = {};
};

TEST(DosPrompt, InternalCommandsShowDosListingsAndMessagesAndChangeFilesExactly) {
  const std::string notes(1234, 'n');
  const Case cases[] = {
      {"DIR", R"(

 Volume in drive C has no label
 Directory of C:\

NOTES    TXT         1,234 05-31-94   6:22p
README   TXT            10 05-31-94   6:22p
SUB          <DIR>         05-31-94   6:22p
TOOL     EXE            10 05-31-94   6:22p
        4 file(s)          1,254 bytes
                       1,234,567 bytes free
)"},
      {"dir *.txt", R"(

 Volume in drive C has no label
 Directory of C:\

NOTES    TXT         1,234 05-31-94   6:22p
README   TXT            10 05-31-94   6:22p
        2 file(s)          1,244 bytes
                       1,234,567 bytes free
)"},
      {"DIR SUB /W", R"(

 Volume in drive C has no label
 Directory of C:\SUB

[.]             [..]            ONE.DAT
        3 file(s)              3 bytes
                       1,234,567 bytes free
)"},
      {"DIR *.COM", R"(

 Volume in drive C has no label
 Directory of C:\

File not found
)"},
      {"DIR Q:", "Invalid drive\n"},
      {"TYPE README.TXT", "Read me.\n"},
      {"TYPE GONE.TXT", "File not found - GONE.TXT\n"},
      {"COPY README.TXT COPY.TXT", "        1 file(s) copied\n", {{"c/COPY.TXT", "Read me.\r\n"}, {"c/README.TXT", "Read me.\r\n"}}},
      {"COPY *.TXT SUB", "NOTES.TXT\nREADME.TXT\n        2 file(s) copied\n",
       {{"c/SUB/README.TXT", "Read me.\r\n"}, {"c/SUB/ONE.DAT", "one"}}},
      {"COPY SUB\\ONE.DAT README.TXT", "        1 file(s) copied\n", {{"c/README.TXT", "one"}}},
      {"COPY README.TXT C:\\", "File cannot be copied onto itself\n        0 file(s) copied\n",
       {{"c/README.TXT", "Read me.\r\n"}}},
      {"COPY GONE.TXT SUB", "File not found - GONE.TXT\n        0 file(s) copied\n", {{"c/SUB/GONE.TXT", nullptr}}},
      {"DEL README.TXT", "", {{"c/README.TXT", nullptr}, {"c/NOTES.TXT", notes.c_str()}}},
      {"ERASE *.TXT", "", {{"c/README.TXT", nullptr}, {"c/NOTES.TXT", nullptr}, {"c/TOOL.EXE", "#!/bin/sh\n"}}},
      {"DEL GONE.TXT", "File not found\n"},
      {"REN README.TXT READ.ME", "", {{"c/README.TXT", nullptr}, {"c/READ.ME", "Read me.\r\n"}}},
      {"REN *.TXT *.BAK", "", {{"c/README.BAK", "Read me.\r\n"}, {"c/NOTES.BAK", notes.c_str()}}},
      {"REN README.TXT NOTES.TXT", "Duplicate file name or file not found\n", {{"c/README.TXT", "Read me.\r\n"}}},
      {"REN GONE.TXT X.TXT", "Duplicate file name or file not found\n"},
      {"MD NEW", ""},
      {"MD SUB", "Unable to create directory\n"},
      {"RD SUB", "Invalid path, not directory,\nor directory not empty\n", {{"c/SUB/ONE.DAT", "one"}}},
      {"RD GONE", "Invalid path, not directory,\nor directory not empty\n"},
      {"CD GONE", "Invalid directory\n"},
      {"CD SUB  ", "", {{"c/SUB/ONE.DAT", "one"}}},
      {"SET =x", "Syntax error\n"},
      {"CD", "C:\\\n"},
      {"Q:", "Invalid drive\n"},
      {"CD Q:\\", "Invalid drive\n"},
      {"CD Q:", "Invalid drive\n"},
      {"DEL Q:*.*", "Invalid drive\n"},
      {"NOSUCH", "Bad command or file name\n"},
      {"VER", "\n\nKelvo PC DOS Version 5.00\n"},
      {"VOL", "\n\n Volume in drive C has no label\n"},
      {"PATH", "No Path\n"},
      {"ECHO hello there", "hello there\n"},
      // Devices: in every folder, never made as files.
      {"COPY README.TXT NUL", "        1 file(s) copied\n", {{"c/NUL", nullptr}, {"c/README.TXT", "Read me.\r\n"}}},
      {"COPY README.TXT SUB\\CON.TXT", "Read me.\n        1 file(s) copied\n", {{"c/SUB/CON.TXT", nullptr}}},
      {"TYPE NUL", ""},
      {"DEL NUL", "File not found\n"},  // a find lists no device
      {"REN README.TXT NUL", "Duplicate file name or file not found\n", {{"c/README.TXT", "Read me.\r\n"}}},
      // Redirection of internal commands' standard output, byte for byte.
      {"ECHO hello>OUT.TXT", "", {{"c/OUT.TXT", "hello\r\n"}}},
      {"ECHO more >> README.TXT", "", {{"c/README.TXT", "Read me.\r\nmore \r\n"}}},
      {"ECHO new >>NEW.TXT", "", {{"c/NEW.TXT", "new \r\n"}}},
      {"TYPE README.TXT > SUB\\ONE.DAT", "", {{"c/SUB/ONE.DAT", "Read me.\r\n"}}},
      {"TYPE README.TXT > NUL", "", {{"c/NUL", nullptr}}},
      {"DIR SUB /W >LIST.TXT", "",
       {{"c/LIST.TXT", "\r\n Volume in drive C has no label\r\n Directory of C:\\SUB\r\n\r\n"
                       "[.]             [..]            ONE.DAT         \r\n        3 file(s)              3 bytes\r\n"
                       "                       1,234,418 bytes free\r\n"}}},  // LIST.TXT takes its part
      {"ECHO x > NO\\WHERE.TXT", "File creation error\n"},
      {"TYPE < GONE.TXT", "File not found\n"},
  };
  for (const Case& c : cases) {
    PromptPc t;
    common_files(t);
    t.run(c.line);
    EXPECT_EQ(t.screen(), rows(c.screen)) << c.line;
    for (const auto& [file, contents] : c.files) {
      if (!contents) EXPECT_FALSE(t.has(file)) << c.line << ": " << file;
      else EXPECT_EQ(t.read(file), contents) << c.line << ": " << file;
    }
  }
}

// An x86 program gets the files of > and < as its standard output and input (IOCTL
// tells a file's drive from a device), its standard error stays the screen, and the
// screen's standard output comes back after it.
TEST(DosPrompt, AProgramReadsAndWritesTheFilesItsLineRedirects) {
  PromptPc t;
  common_files(t);
  t.file("c/UPCASE.COM", test_support::read_host_file(std::filesystem::path(KELVO_X86_PROGRAMS) / "UPCASE.COM"));
  t.pc->x86().limit_instructions(50'000'000);
  t.console->text("UPCASE < README.TXT > UP.TXT").key(keys::enter);
  t.console->text("UPCASE <NUL >>UP.TXT").key(keys::enter);
  t.console->text("UPCASE < NUL").key(keys::enter).text("EXIT").key(keys::enter);
  EXPECT_EQ(t.prompt(), 0);
  EXPECT_EQ(t.read("c/UP.TXT"), "READ ME.\r\n");
  EXPECT_EQ(t.screen(), rows(R"(
C:\>UPCASE < README.TXT > UP.TXT
0002 0002 done

C:\>UPCASE <NUL >>UP.TXT
8084 0002 done

C:\>UPCASE < NUL
8084 80D3 done

C:\>EXIT
)"));
}

TEST(DosPrompt, MdAndRdMakeAndRemoveFoldersAndCdFollows) {
  PromptPc t;
  common_files(t);
  t.console->text("MD NEW").key(keys::enter).text("CD NEW").key(keys::enter).text("CD..").key(keys::enter);
  t.console->text("RD NEW").key(keys::enter).text("CD\\SUB").key(keys::enter).text("EXIT").key(keys::enter);
  EXPECT_EQ(t.prompt(), 0);
  EXPECT_EQ(t.screen(), rows(R"(
C:\>MD NEW

C:\>CD NEW

C:\NEW>CD..

C:\>RD NEW

C:\>CD\SUB

C:\SUB>EXIT
)"));
  EXPECT_FALSE(t.has("c/NEW"));
}

TEST(DosPrompt, LineEditingTakesBackClearsAndRepeats) {
  PromptPc t;
  common_files(t);
  // Backspace takes "X" back; Esc drops "junk" and goes on under where the line began;
  // F3 types the line before again; a full line beeps.
  t.console->text("ECHO aX").key({'\b', 0x0E}).text("b").key(keys::enter);
  t.console->text("junk").key(keys::esc).text("ECHO c").key(keys::enter);
  t.console->key({0, 0x3D}).key(keys::enter);
  t.console->key(keys::enter);
  t.console->text("ECHO " + std::string(130, 'z')).key({'\b', 0x0E}).key(keys::enter);
  t.console->text("EXIT").key(keys::enter);
  t.prompt();
  // 127 characters typed, the last taken back: the echo of 126 wraps at the screen's edge.
  const std::string typed = "C:\\>ECHO " + std::string(71, 'z') + "\n" + std::string(50, 'z') + "\n";
  const std::string shown = std::string(80, 'z') + "\n" + std::string(41, 'z') + "\n";
  EXPECT_EQ(t.screen(), rows(R"(
C:\>ECHO ab
ab

C:\>junk\
    ECHO c
c

C:\>ECHO c
c

C:\>
)" + typed + shown + R"(
C:\>EXIT
)"));
  EXPECT_EQ(t.console->beeps(), 8);  // 130 + 5 characters into a line of 127
}

TEST(DosPrompt, DelOfEveryFileAsksFirst) {
  PromptPc t;
  common_files(t);
  t.console->text("DEL *.*").key(keys::enter).text("x").key(keys::enter).text("n").key(keys::enter);
  t.console->text("DEL SUB").key(keys::enter).text("y").key(keys::enter).text("EXIT").key(keys::enter);
  t.prompt();
  EXPECT_EQ(t.screen(), rows(R"(
C:\>DEL *.*
All files in directory will be deleted! Are you sure (Y/N)?x
All files in directory will be deleted! Are you sure (Y/N)?n

C:\>DEL SUB
All files in directory will be deleted! Are you sure (Y/N)?y

C:\>EXIT
)"));
  EXPECT_TRUE(t.has("c/README.TXT"));
  EXPECT_FALSE(t.has("c/SUB/ONE.DAT"));
  EXPECT_TRUE(t.has("c/SUB"));
}

TEST(DosPrompt, DelAsksBeforeEveryPatternOfAllFilesAndNotBeforeOthers) {
  // DOS asks whenever the name parses to eleven "?": not only for *.* as typed.
  const std::pair<const char*, bool> patterns[] = {{"????????.???", true}, {"*.???", true}, {"?*.*", true},
                                                   {"sub\\*.*", true},    {"*.*x", true},  {"*.?", false},
                                                   {"*", false},            {"?.*", false}};
  for (const auto& [pattern, asks] : patterns) {
    PromptPc t;
    common_files(t);
    t.file("c/SUB/X.Y", "x");
    t.console->text(std::string("DEL ") + pattern).key(keys::enter).text("n").key(keys::enter);
    t.console->text("EXIT").key(keys::enter);
    t.prompt();
    const std::string question = "All files in directory will be deleted! Are you sure (Y/N)?";
    EXPECT_EQ(t.screen().find(question) != std::string::npos, asks) << pattern << "\n" << t.screen();
    if (asks) {
      EXPECT_TRUE(t.has("c/README.TXT")) << pattern;
      EXPECT_TRUE(t.has("c/SUB/ONE.DAT")) << pattern;
    }
  }
}

TEST(DosPrompt, ADriveChangeOntoAnEmptyDisketteDriveAsksAndFailGoesBack) {
  PromptPc t("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  t.console->text("A:").key(keys::enter).text("f").text("CD").key(keys::enter).text("EXIT").key(keys::enter);
  t.prompt();
  EXPECT_EQ(t.screen(), rows(R"(
C:\>A:

Not ready reading drive A
Abort, Retry, Fail?F

C:\>CD
C:\

C:\>EXIT
)"));
}

TEST(DosPrompt, TheLineOfSlashCAsksAtADiskErrorSoThatADisketteCanBePutIn) {
  PromptPc t("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  t.file("a/HELLO.TXT", "hello\r\n");
  t.console->pc_key(console::EventKind::next_diskette).text("r");
  t.run("TYPE A:HELLO.TXT");
  EXPECT_EQ(t.screen(), rows(R"(

Not ready reading drive A
Abort, Retry, Fail?R
hello
)"));
}

TEST(DosPrompt, BackspaceTakesBackACharacterOnTheRowAboveWhereTheLineWrapped) {
  PromptPc t;
  // "C:\>" and 76 characters fill the row; "xy" wrap onto the next, and four backspaces
  // go back over the edge: the row above loses its last two characters too.
  const std::string first = "ECHO " + std::string(71, 'a');
  t.console->text(first + "xy").key({'\b', 0x0E}).key({'\b', 0x0E}).key({'\b', 0x0E}).key({'\b', 0x0E});
  std::string at_z;
  t.console->text("Z").action([&] { at_z = t.screen(); }).key(keys::enter).text("EXIT").key(keys::enter);
  t.prompt();
  const std::string typed = "C:\\>ECHO " + std::string(69, 'a') + "Z\n";
  EXPECT_EQ(at_z, rows("\n" + typed));
  EXPECT_EQ(t.screen(), rows("\n" + typed + std::string(69, 'a') + "Z\n\nC:\\>EXIT\n"));
}

TEST(DosPrompt, TheLineOfSlashCSaysWhatItCouldNotStartAndAutoexecDoesNot) {
  PromptPc t;
  t.file("c/IO.SYS", "");
  t.file("c/AUTOEXEC.BAT", "TYPO\r\nPATH C:\\BIN\r\n");
  std::vector<std::string> reported;
  builtin::DosPromptStart start;
  start.line = "NOSUCH";
  start.report_failure = [&](const std::string& what) { reported.push_back(what); };
  EXPECT_EQ(builtin::run_dos_prompt(t.pc->services(), start), 1);
  // A file that is found but no program: the start itself failed. (An empty one: with
  // bytes in it, an .EXE without the MZ mark runs as x86 code, as on DOS.)
  t.file("c/BIN/TEXT.EXE", "");
  start.line = "TEXT";
  EXPECT_EQ(builtin::run_dos_prompt(t.pc->services(), start), 1);
  EXPECT_EQ(reported, (std::vector<std::string>{"could not start NOSUCH: not found in C:\\ nor along PATH=C:\\BIN",
                                                "could not start C:\\BIN\\TEXT.EXE: access denied (DOS error 5)"}));
}

TEST(DosPrompt, AutoexecOfTheBootDriveSetsThePathAndNoAutoexecSkipsIt) {
  for (const bool autoexec : {true, false}) {
    PromptPc t;
    t.file("c/IO.SYS", "");
    t.file("c/AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $N$G\r\nPATH C:\\BIN\r\nECHO booted\r\n");
    auto tool = t.dir.file("c/BIN/HELLO.EXE", "#!/bin/sh\nprintf 'hello from bin'\n");
    ::chmod(tool.c_str(), 0755);
    t.pc->dos().select_drive(0);  // the prompt starts on A:, as the default machine does
    t.console->text("HELLO").key(keys::enter).text("PATH").key(keys::enter).text("EXIT").key(keys::enter);
    t.prompt(autoexec);
    EXPECT_EQ(t.screen(), rows(autoexec ? R"(
booted
A>HELLO
hello from bin
A>PATH
PATH=C:\BIN

A>EXIT
)"
                                        : R"(
A:\>HELLO
Bad command or file name

A:\>PATH
No Path

A:\>EXIT
)")) << autoexec;
  }
}

TEST(DosPrompt, AnEmptyDisketteDriveAsksAbortRetryFailAndFailGivesTheCommandTheError) {
  PromptPc t("diskette A: a\ninserted A: none\ndrive C: c\nstart C:\\\n");
  // x is no answer, R tries again, F fails.
  t.console->text("DIR A:").key(keys::enter).text("x").text("r").text("f").text("EXIT").key(keys::enter);
  t.prompt();
  EXPECT_EQ(t.screen(), rows(R"(
C:\>DIR A:

 Volume in drive A has no label
 Directory of A:\


Not ready reading drive A
Abort, Retry, Fail?
Abort, Retry, Fail?R

Not ready reading drive A
Abort, Retry, Fail?F
Unable to read or write the drive

C:\>EXIT
)"));
}

TEST(DosPrompt, ACopyOntoAFullDiskLeavesTheOldFileAndNoWorkFile) {
  TestPc t("diskette A: a.img\ndrive C: c\nstart C:\\\n", nullptr, [](const std::filesystem::path& dir) {
    test_support::TempDir files;
    files.file("BIG.DAT", std::string(150000, 'b'));
    files.file("OLD.DAT", "old");
    test_support::make_diskette_image(dir / "a.img", 160, "FULL", files.path());
  });
  t.dir.file("c/NEW.DAT", std::string(20000, 'n'));
  builtin::DosPromptStart start;
  start.autoexec = false;
  start.line = "COPY NEW.DAT A:\\OLD.DAT";
  builtin::run_dos_prompt(t.pc->services(), start);
  // The copy really ran out of room: DOS said so.
  EXPECT_EQ(test_support::screen_text(t.screen()), rows(R"(
Insufficient disk space
        0 file(s) copied
)"));
  t.pc.reset();
  const auto files = test_support::mtools_files(t.dir.path() / "a.img");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "BIG.DAT");
  EXPECT_EQ(files[1], (std::pair<std::string, std::string>{"OLD.DAT", "old"}));
  EXPECT_EQ(test_support::fsck_complaints(t.dir.path() / "a.img"), "");
}

TEST(DosPrompt, CtrlCAtThePromptDropsTheLine) {
  PromptPc t;
  t.console->text("ECHO no").ctrl_break().text("ECHO yes").key(keys::enter).text("EXIT").key(keys::enter);
  t.prompt();
  EXPECT_EQ(t.screen(), rows(R"(
C:\>ECHO no^C
C:\>ECHO yes
yes

C:\>EXIT
)"));
}

TEST(DosPrompt, ACtrlCDuringALongCommandEndsItThere) {
  // The Ctrl-C comes while the command works (typed after Enter): it stops before the
  // next piece of output or the next file, and leaves every file as it was.
  struct Stop {
    const char* line;
    const char* before;  // what the command showed before the Ctrl-C
  };
  const Stop stops[] = {{"TYPE LONG.TXT", ""},
                        {"DIR", "\n Volume in drive C has no label\n Directory of C:\\\n\n"},
                        {"COPY *.TXT SUB", ""},
                        {"DEL *.TXT", ""}};
  for (const auto& [line, before] : stops) {
    const std::string name = line;
    PromptPc t;
    common_files(t);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
    t.file("c/LONG.TXT", text);
    t.console->text(line).action([&] { t.console->type_ahead_break(); }).key(keys::enter);
    t.console->text("EXIT").key(keys::enter);
    t.prompt();
    EXPECT_EQ(t.screen(), rows(std::string("\nC:\\>") + line + "\n" + before + "^C\nC:\\>EXIT\n")) << name;
    EXPECT_EQ(t.read("c/README.TXT"), "Read me.\r\n") << name;
    EXPECT_FALSE(t.has("c/SUB/README.TXT")) << name;
    EXPECT_FALSE(t.has("c/SUB/LONG.TXT")) << name;
    EXPECT_TRUE(t.has("c/LONG.TXT")) << name;
  }
}

TEST(DosPrompt, ABatchFileLineOfAMegabyteIsCutAsDosCutsIt) {
  PromptPc t;
  // A line of 1 MiB keeps COMMAND.COM's 127 characters (and costs no more memory).
  t.file("c/LONG.BAT", "@ECHO " + std::string(1 << 20, 'x') + "\r\n@ECHO after\r\n");
  EXPECT_EQ(t.run("LONG"), 0);
  EXPECT_EQ(t.screen(), rows(std::string(80, 'x') + "\n" + std::string(121 - 80, 'x') + "\nafter\n"));
}

TEST(DosPrompt, DirPausesEachScreenful) {
  PromptPc t;
  for (int i = 10; i < 40; ++i) t.file("c/F" + std::to_string(i) + ".DAT", "x");
  t.folder("c");
  std::string at_pause;
  t.console->text("DIR /P").key(keys::enter).action([&] { at_pause = t.screen(); }).text("x");
  t.console->text("EXIT").key(keys::enter);
  t.prompt();
  std::string entries;
  for (int i = 10; i < 29; ++i) entries += "F" + std::to_string(i) + "      DAT             1 05-31-94   6:22p\n";
  EXPECT_EQ(at_pause, rows("\nC:\\>DIR /P\n\n Volume in drive C has no label\n Directory of C:\\\n\n" + entries +
                           "Press any key to continue . . .\n"));
  EXPECT_NE(t.screen().find("(continuing C:\\)\nF29      DAT"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("       30 file(s)             30 bytes"), std::string::npos) << t.screen();
}

TEST(DosPrompt, CommandLineGivesTheProgramsReturnCode) {
  PromptPc t;
  auto tool = t.dir.file("c/FAIL.EXE", "#!/bin/sh\nexit 7\n");
  ::chmod(tool.c_str(), 0755);
  EXPECT_EQ(t.run("FAIL"), 7);
  EXPECT_EQ(t.run("NOSUCH"), 1);
}

int named_program_ran = 0;
int named_program(builtin::BuiltinContext& ctx) {
  ++named_program_ran;
  ctx.sys.dos.write_stdout("named program, tail [" + ctx.tail + "]\r\n");
  return 4;
}

TEST(DosPrompt, AFileNamingAProgramOfThePcStartsItAndAnUnknownNameIsRefused) {
  PromptPc t;
  t.pc->add_pc_programs({{"test-program", named_program}});
  t.file("a/INSTALL.EXE", "KELVO-PC test-program\r\nstarts the test program\r\n");
  t.file("a/OTHER.EXE", "KELVO-PC missing-program\r\n");
  named_program_ran = 0;
  EXPECT_EQ(t.run("A:\\INSTALL one two"), 4);
  EXPECT_EQ(named_program_ran, 1);
  EXPECT_EQ(t.run("A:\\OTHER"), 1);
  EXPECT_EQ(named_program_ran, 1);
  EXPECT_EQ(t.screen(), rows(R"(
named program, tail [ one two]
Bad command or file name
)"));
  ASSERT_EQ(t.pc->notes().size(), 1u);
  EXPECT_EQ(t.pc->notes()[0], "A:\\OTHER.EXE starts missing-program, which this command does not carry");
}

TEST(DosPrompt, TheMarkIsAWholeFirstLineWithAPlainName) {
  using platform::pc::pc_program_in;
  EXPECT_EQ(pc_program_in("KELVO-PC kelv\r\nrest"), "kelv");
  EXPECT_EQ(pc_program_in("KELVO-PC kelvo-install  \n"), "kelvo-install");
  EXPECT_EQ(pc_program_in("KELVO-PC kelv"), std::nullopt);  // no end of line
  EXPECT_EQ(pc_program_in("KELVO-PC ../bin/sh\r\n"), std::nullopt);
  EXPECT_EQ(pc_program_in("KELVO-PC \r\n"), std::nullopt);
  EXPECT_EQ(pc_program_in("#!/bin/sh\n"), std::nullopt);
  EXPECT_EQ(pc_program_in("MZ\x90"), std::nullopt);
}

}  // namespace
