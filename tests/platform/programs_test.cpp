// Programs on the PC: host children on the shared text screen, COMMAND.COM and
// LHA.EXE on drive Z:, load-and-execute errors.
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "platform/builtin/lha_checks.h"
#include "platform/builtin/macbinary.h"
#include "platform/dos_error.h"
#include "platform/pc/children/child_terminal.h"
#include "tests/support/lzh_writer.h"
#include "tests/support/dos_calls.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using test_support::TestPc;
using test_support::error_of;

const char* const machine =
    "diskette A: a\ndrive C: c\ndrive D: d\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=C:\\BIN;Z:\\\nstart C:\\\n";

// A program that has given up its memory down to 4 KB, as one must before starting a child.
struct ProgramPc : TestPc {
  // The size is in paragraphs of 16 bytes: 256 * 16 = 4096. Without this call the program would
  // still own all memory and exec would have none left for a child.
  explicit ProgramPc(const std::string& profile) : TestPc(profile) { dos().resize_own_block(256); }
};

// Writes a shell script under the name of a DOS program, at a path relative to the temporary
// folder that holds the drives. Its first line is what lets the host run it.
void script(TestPc& t, const std::string& relative, const std::string& body) {
  auto p = t.dir.file(relative, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0644);  // DOS starts .EXE and .COM files whatever their host mode
}

// Gives one screen row without its trailing blanks. On a blank row find_last_not_of returns npos,
// and npos + 1 wraps to 0, so the result is an empty string.
std::string row(TestPc& t, int r) {
  std::string line = test_support::screen_row(t.screen(), r);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(Programs, ChildOutputLandsAtTheCursorAndKeepsTheCellsAttributes) {
  ProgramPc t(machine);
  script(t, "c/HELLO.EXE", "printf 'hello'\nprintf '\\033[31mred\\033[0m'\n");
  // In attribute 1Eh the high digit is the blue background and the low digit the yellow
  // foreground. The whole row gets it, so the checks below can tell which half the child's output
  // changed.
  for (int c = 0; c < 80; ++c) t.screen().set_cell(5, c, Cell{' ', 0x1E});
  t.screen().set_cursor({5, 10});
  EXPECT_EQ(t.dos().exec("C:\\HELLO.EXE", ""), 0);
  EXPECT_EQ(row(t, 5), std::string(10, ' ') + "hellored");
  EXPECT_EQ(t.screen().cell(5, 10), (Cell{'h', 0x1E}));   // default colours: the cell keeps its attribute
  EXPECT_EQ(t.screen().cell(5, 15).attr & 0x0F, 0x04);   // red foreground on the blue background
  EXPECT_EQ(t.screen().cell(5, 15).attr & 0xF0, 0x10);
  // Eight characters written from column 10 leave the cursor at column 18, so the screen's own
  // cursor follows the child's output.
  EXPECT_EQ(t.screen().cursor(), (CursorPos{5, 18}));
}

TEST(Programs, OutputScrollsTheWholeScreenAtTheBottom) {
  ProgramPc t(machine);
  script(t, "c/LINES.EXE", "printf 'one\\r\\ntwo'\n");
  t.screen().set_cell(0, 0, Cell{'T', 0x07});
  t.screen().set_cell(1, 0, Cell{'U', 0x07});
  // The child starts on the last row. "one" is written there and its line feed scrolls the screen
  // once: the U of row 1 moves to row 0, the T is lost, "one" ends on row 23 and "two" on row 24.
  t.screen().set_cursor({24, 0});
  t.dos().exec("C:\\LINES.EXE", "");
  EXPECT_EQ(row(t, 0), "U");
  EXPECT_EQ(row(t, 23), "one");
  EXPECT_EQ(row(t, 24), "two");
}

TEST(Programs, ABlankChildLeavesABlankScreen) {
  ProgramPc t(machine);
  script(t, "c/BLANK.EXE", "printf '\\033[2J\\033[H'\n");
  for (int c = 0; c < 80; ++c) t.screen().set_cell(3, c, Cell{'x', 0x07});
  t.dos().exec("C:\\BLANK.EXE", "");
  // screen_text drops trailing blanks, so a blank screen is 25 line feeds and nothing else. The x
  // cells written before the start must be gone, since the child erased the screen.
  EXPECT_EQ(test_support::screen_text(t.screen()), std::string(25, '\n'));
}

TEST(Programs, ChildGetsItsTailArgumentsWorkingFolderAndEnvironment) {
  ProgramPc t(machine);
  t.dir.folder("c/WORK");
  // Prints five fields divided by bars: the two arguments split from the tail, the tail as it was
  // passed with its leading blank, the last part of the working folder, and a variable from the
  // DOS environment.
  script(t, "c/BIN/SHOW.EXE", "printf '%s|%s|%s|%s|%s' \"$1\" \"$2\" \"$KELVO_TAIL\" \"$(basename \"$PWD\")\" \"$COMSPEC\"\n");
  t.dos().change_directory("\\WORK");
  t.dos().exec("C:\\BIN\\SHOW.EXE", " 0 two");
  EXPECT_EQ(row(t, 0), "0|two| 0 two|WORK|Z:\\COMMAND.COM");
}

TEST(Programs, AHostBinaryWithoutModeBitsStartsInTheWorkingFolder) {
  ProgramPc t(machine);
  t.dir.folder("c/WORK");
  t.dir.folder("c/BIN");
  std::filesystem::copy_file("/bin/pwd", t.dir.path() / "c/BIN/PWD.COM");
  ::chmod((t.dir.path() / "c/BIN/PWD.COM").c_str(), 0644);
  t.dos().change_directory("\\WORK");
  EXPECT_EQ(t.dos().exec("C:\\BIN\\PWD.COM", ""), 0);
  // pwd prints the path with symbolic links resolved, so the temporary folder is made canonical
  // before the comparison. Only one row is read, so the path has to fit in 80 columns.
  EXPECT_EQ(row(t, 0), (std::filesystem::canonical(t.dir.path()) / "c/WORK").string());
}

TEST(Programs, KeysTypedWhileTheChildRunsGoToIt) {
  ProgramPc t(machine);
  script(t, "c/ASK.EXE", "read answer\nprintf 'got %s' \"$answer\"\n");
  // The keys are queued before exec and delivered while the child runs. The child's terminal may
  // echo "yes" by itself, so the test looks for "got yes", which only the script prints.
  t.console->child_text("yes").child_key(platform::console::keys::enter);
  t.dos().exec("C:\\ASK.EXE", "");
  EXPECT_NE(test_support::screen_text(t.screen()).find("got yes"), std::string::npos);
}

TEST(Programs, AChildThatNeverReadsItsKeysStillEnds) {
  ProgramPc t(machine);
  script(t, "c/DEAF.EXE", "sleep 0.3\nprintf 'done'\n");
  // The child reads none of these 2000 keys. If handing them over waited for the child to take
  // them, exec would never return.
  for (int i = 0; i < 2000; ++i) t.console->child_key(platform::console::keys::ch('k'));
  EXPECT_EQ(t.dos().exec("C:\\DEAF.EXE", ""), 0);
  EXPECT_NE(test_support::screen_text(t.screen()).find("done"), std::string::npos);
}

TEST(Programs, ExitCodeAndLoadErrors) {
  ProgramPc t(machine);
  script(t, "c/THREE.EXE", "exit 3\n");
  t.dir.file("c/TEXT.EXE", "");  // (with bytes in it, it would run as x86 code, as on DOS)
  EXPECT_EQ(t.dos().exec("C:\\THREE.EXE", ""), 3);
  EXPECT_EQ(error_of([&] { t.dos().exec("C:\\MISSING.EXE", ""); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { t.dos().exec("C:\\NODIR\\X.EXE", ""); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { t.dos().exec("C:\\TEXT.EXE", ""); }), dos_code::access_denied);
  ProgramPc small("drive C: c\nmemory-kb 64\nstart C:\\\n");
  script(small, "c/THREE.EXE", "exit 3\n");
  EXPECT_EQ(error_of([&] { small.dos().exec("C:\\THREE.EXE", ""); }), dos_code::not_enough_memory);
}

TEST(Programs, MemoryFollowsTheProfile) {
  TestPc t("drive C: c\nmemory-kb 640\n");
  Dos& dos = t.dos();
  EXPECT_EQ(dos.own_block_limit(), 640 * 64 - 0x0A00);
  EXPECT_EQ(dos.largest_free_block(), 0);  // a program owns all memory when it starts
  dos.resize_own_block(256);
  EXPECT_EQ(dos.largest_free_block(), 640 * 64 - 0x0A00 - 256 - 1);  // the free block's header takes one
  EXPECT_EQ(error_of([&] { dos.resize_own_block(0xFFFF); }), dos_code::not_enough_memory);
}

TEST(CommandCom, RunsABatchFileWithArgumentsFoundAlongPath) {
  ProgramPc t(machine);
  // The @ hides the first line, after which echo is off. REM prints nothing, and "ECHO." prints
  // the empty line expected on row 1.
  t.dir.file("c/BIN/GREET.BAT", "@ECHO OFF\r\nREM a greeting\r\nECHO Hello %1 and %2\r\nECHO.\r\nECHO done\r\n");
  EXPECT_EQ(t.dos().exec("Z:\\COMMAND.COM", " /C greet Ann Bob"), 0);
  EXPECT_EQ(row(t, 0), "Hello Ann and Bob");
  EXPECT_EQ(row(t, 1), "");
  EXPECT_EQ(row(t, 2), "done");
}

TEST(CommandCom, SearchOrderExitCodesAndMissingPrograms) {
  ProgramPc t(machine);
  script(t, "c/BIN/TOOL.EXE", "printf 'exe'\nexit 4\n");
  script(t, "c/BIN/TOOL.COM", "printf 'com'\nexit 5\n");
  t.dir.file("c/BIN/CALLS.BAT", "@nothere\r\n");
  EXPECT_EQ(t.dos().exec("Z:\\COMMAND.COM", " /C tool"), 5);  // .COM before .EXE
  EXPECT_EQ(row(t, 0), "com");
  // The cursor is set before each command so that its output starts on a known row, however many
  // lines the one before printed.
  t.screen().set_cursor({2, 0});
  // A name given with its extension is taken as it stands, so TOOL.EXE runs although TOOL.COM lies
  // beside it.
  EXPECT_EQ(t.dos().exec("Z:\\COMMAND.COM", " /C tool.exe 0"), 4);
  t.screen().set_cursor({4, 0});
  t.dos().exec("Z:\\COMMAND.COM", " /C nothere");
  EXPECT_EQ(row(t, 4), "Bad command or file name");
  t.screen().set_cursor({6, 0});
  t.dos().exec("Z:\\COMMAND.COM", " /C calls");
  EXPECT_EQ(row(t, 6), "Bad command or file name");
}

TEST(CommandCom, BatchInternalsChangeDirectoryDriveAndEnvironment) {
  ProgramPc t(machine);
  t.dir.folder("c/SUB");
  t.dir.folder("d/DATA");
  // ECHO OFF has no @ here, so the line itself is shown after the prompt. In the ECHO line %WHO%
  // is replaced by the value just set, and %% gives a single percent sign.
  t.dir.file("c/STEPS.BAT",
             "ECHO OFF\r\nCD SUB\r\nSET WHO=Kelvo\r\nECHO %WHO% 100%%\r\nD:\r\nCD \\DATA\r\nPAUSE\r\nECHO after\r\n");
  t.console->key(platform::console::keys::ch('x'));  // for PAUSE
  t.dos().exec("Z:\\COMMAND.COM", " /C STEPS.BAT");
  const std::string text = test_support::screen_text(t.screen());
  EXPECT_NE(text.find("C:\\>ECHO OFF"), std::string::npos) << text;  // echo is on until ECHO OFF
  EXPECT_NE(text.find("Kelvo 100%"), std::string::npos) << text;
  EXPECT_NE(text.find("Press any key to continue . . ."), std::string::npos);
  EXPECT_NE(text.find("after"), std::string::npos);
  EXPECT_EQ(t.dos().current_drive(), 3);  // DOS keeps what the batch file changed
  EXPECT_EQ(t.dos().current_directory(3), "DATA");
  // Each drive keeps a current folder of its own: CD SUB acted on C: (drive 2), and the later
  // change to D: left it alone.
  EXPECT_EQ(t.dos().current_directory(2), "SUB");
}

TEST(CommandCom, MissingComspecIsFileNotFound) {
  // "builtin-drive none" leaves the machine without Z:, so the drive itself is the error. The
  // second machine has the drive asked for but no COMMAND.COM on it, and gets the error for a
  // missing file.
  ProgramPc t("drive C: c\nbuiltin-drive none\nstart C:\\\n");
  EXPECT_EQ(error_of([&] { t.dos().exec("Z:\\COMMAND.COM", " /C x"); }), dos_code::invalid_drive);
  ProgramPc u("drive C: c\nstart C:\\\n");
  EXPECT_EQ(error_of([&] { u.dos().exec("C:\\COMMAND.COM", " /C x"); }), dos_code::file_not_found);
}

// LHA on drive Z:.
struct LhaRun {
  uint8_t code;
  std::string screen;
};

// Puts the archive on diskette A:, makes A: the current drive so that the bare name TEST is looked
// for there, and runs LHA through COMMAND.COM, which hands back LHA's exit code. The screen text
// is taken after the run for the checks on messages.
LhaRun run_lha(TestPc& t, const std::string& archive_bytes, const std::string& command = " x TEST C:\\KELV\\ -m -c") {
  t.dir.file("a/TEST.LZH", archive_bytes);
  t.dir.folder("c/KELV");
  t.dos().select_drive(0);
  uint8_t code = t.dos().exec("Z:\\COMMAND.COM", " /C lha" + command);
  return {code, test_support::screen_text(t.screen())};
}

TEST(Lha, ExtractsMakesFoldersRestoresDatesAndReplaces) {
  ProgramPc t(machine);
  // This file is in the way of an archive member. No key is queued to answer a question, so it has
  // to be replaced without one.
  t.dir.file("c/KELV/README.TXT", "old contents");
  auto r = run_lha(t, test_support::lzh_archive({{"README.TXT", "new text\r\n"}, {"SUB\\DEEP\\F.DAT", "deep"}}));
  EXPECT_EQ(r.code, 0) << r.screen;
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/README.TXT"), "new text\r\n");
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/SUB/DEEP/F.DAT"), "deep");
  EXPECT_NE(r.screen.find("C:\\KELV\\README.TXT"), std::string::npos) << r.screen;
  int h = t.dos().open("C:\\KELV\\SUB\\DEEP\\F.DAT", {});
  // A DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day below: 17
  // May 2024 is 58B1h. The time holds hours from bit 11 and minutes from bit 5: 12:30 is 63C0h.
  EXPECT_EQ(t.dos().file_stamp(h), (DosStamp{((2024 - 1980) << 9) | (5 << 5) | 17, (12 << 11) | (30 << 5)}));
  t.dos().close(h);
}

TEST(Lha, NameWithoutExtensionGetsLzhAndLowerCaseNamesMatch) {
  ProgramPc t(machine);
  // The file on the host is TEST.LZH, so a lower-case "test" without extension must still find it.
  // The member's name, in lower case in the archive, is written in capitals.
  auto r = run_lha(t, test_support::lzh_archive({{"gantrex.exe", "#!/bin/sh\n"}}), " x test C:\\KELV\\ -m -c");
  EXPECT_EQ(r.code, 0) << r.screen;
  EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "c/KELV/GANTREX.EXE"));
}

TEST(Lha, RefusesEveryMemberThatWouldLandOutsideTheDestination) {
  const std::vector<std::string> hostile = {"/abs.txt", "\\abs.txt", "C:\\x.txt", "C:x.txt", "..\\up.txt",
                                            "SUB\\..\\..\\up.txt", "ok/../../up.txt", std::string("ctl\x01.txt")};
  for (const auto& name : hostile) {
    ProgramPc t(machine);
    auto r = run_lha(t, test_support::lzh_archive({{name, "evil"}, {"GOOD.TXT", "good"}}));
    // One refused member makes the exit code non-zero, yet the good member after it is still
    // extracted.
    EXPECT_NE(r.code, 0) << name;
    EXPECT_NE(r.screen.find("refused"), std::string::npos) << name << "\n" << r.screen;
    EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "c/KELV/GOOD.TXT")) << name;
    // Counts the files under the whole temporary folder, not only in c/KELV, so a member written
    // to another folder or drive of the machine is noticed too. The archive itself is left out.
    std::size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(t.dir.path()))
      if (e.is_regular_file() && e.path().filename() != "TEST.LZH") ++files;
    EXPECT_EQ(files, 1u) << name << ": nothing but GOOD.TXT is written";
  }
}

// A part of dots alone ("...", which trimming a trailing dot as DOS does once made
// "..") is stopped by each of the three checks by itself: the name check, the check of
// the parts where paths are made, and the DOS. The destination is a folder below
// another, C:\KELV\SUB\, and C:\KELV\OUTX beside it is where a member would land
// that got past them.
TEST(Lha, EachCheckAloneKeepsPartsOfDotsInsideTheDestination) {
  struct Checks {
    const char* what;
    bool names, parts;
    const char* shown;  // what LHA says of the member, before its name when it ends in a backslash
  };
  const Checks checks[] = {
      {"all checks", true, true, ": a name leading out of the destination"},
      {"the parts' check alone (with the DOS)", false, true, ": a part of dots alone"},
      {"the DOS alone", false, false, "LHA: cannot make the folder of C:\\KELV\\SUB\\"},
  };
  const std::string into = " x TEST C:\\KELV\\SUB\\ -m -c";
  auto& on = platform::builtin::lha_name_checks();
  for (const auto& c : checks)
    for (const std::string name : {"...\\OUTX\\E.TXT", "....\\OUTX\\E.TXT"})
      for (int level : {0, 2}) {
        const std::string what = std::string(c.what) + ", " + name + ", level " + std::to_string(level);
        ProgramPc t(machine);
        t.dir.folder("c/KELV/SUB");
        on = {c.names, c.parts};
        auto r = run_lha(t, test_support::lzh_archive({{name, "evil", level}, {"GOOD.TXT", "good"}}), into);
        on = {};
        EXPECT_EQ(r.code, 1) << what;
        const std::string shown = std::string(c.shown).back() == '\\' ? c.shown + name : c.shown;
        EXPECT_NE(r.screen.find(shown), std::string::npos) << what << "\n" << r.screen;
        EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c/KELV/OUTX")) << what;
        EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "c/KELV/SUB/GOOD.TXT")) << what;
      }
  // With the three off (a raw ".." that liblhasa keeps in a level-2 directory header,
  // and the DOS takes as the way up), a member does land beside the destination.
  ProgramPc t(machine);
  t.dir.folder("c/KELV/SUB");
  on = {false, false};
  auto r = run_lha(t, test_support::lzh_archive({{"..\\OUTX\\E.TXT", "evil", 2}}), into);
  on = {};
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/OUTX/E.TXT"), "evil") << r.screen;
}

TEST(Lha, RefusesLinks) {
  ProgramPc t(machine);
  test_support::LzhMember link{"link|/etc/passwd", "", 1, 'U'};
  auto r = run_lha(t, test_support::lzh_archive({link}));
  EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c/KELV/LINK"));
  // exists follows a link to its target, while is_symlink looks at the entry itself, so a link is
  // seen whatever it points to.
  EXPECT_FALSE(std::filesystem::is_symlink(t.dir.path() / "c/KELV/link"));
}

TEST(Lha, DamagedMembersAndArchivesLeaveNoPartialFile) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  test_support::LzhMember bad_crc{"BAD.TXT", "payload", 0};
  // The deltas falsify the header only: here the stored checksum is off by one, and in the next
  // member the stated length is 40 more than the real one.
  bad_crc.crc_delta = 1;
  test_support::LzhMember lying{"LIE.TXT", "payload", 0};
  lying.size_delta = 40;
  const std::string whole = test_support::lzh_archive({{"ONE.TXT", "first"}, {"TWO.TXT", std::string(200, 'x')}});
  const Case cases[] = {
      {"CRC error", test_support::lzh_archive({bad_crc})},
      {"lying header length", test_support::lzh_archive({lying})},
      {"truncated", whole.substr(0, whole.size() - 120)},
  };
  for (const auto& c : cases) {
    ProgramPc t(machine);
    auto r = run_lha(t, c.bytes);
    EXPECT_NE(r.code, 0) << c.what << "\n" << r.screen;
    // One list serves all three archives, so a name that the current archive does not hold passes
    // trivially. LHA$$$.TMP is there so that a working file left behind is noticed as well.
    for (const char* f : {"BAD.TXT", "LIE.TXT", "TWO.TXT", "LHA$$$.TMP"})
      EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c/KELV" / f)) << c.what << ": " << f;
  }
}

// Archives as other LHAs write them: sizes beyond 32 bits, padding after the end
// mark, self-extracting programs around an archive, Macintosh members in MacBinary, Amiga comments after a NUL in the name, a
// name ending in a dot.
TEST(Lha, ArchivesOfOtherLhas) {
  using test_support::LzhMember;
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t code;
    std::vector<std::pair<std::string, std::string>> files;  // under C:\KELV, with their bytes
    std::string shown;                                       // a line LHA writes
  };
  // The 64-bit size says 4 GiB + 5 bytes; its low 32 bits (all that liblhasa reads)
  // match the 5 bytes stored, so a reader of those alone unpacks "hello" as whole.
  LzhMember huge{"HUGE.DAT", "hello", 2};
  huge.extended = {test_support::lzh_size64_header(5, (uint64_t{1} << 32) + 5)};
  const LzhMember good{"GOOD.TXT", "good"};
  const std::string one = test_support::lzh_archive({good});
  const std::string two = test_support::lzh_archive({good, {"TWO.TXT", "two"}});
  auto padded = [&](char pad) {
    return test_support::lzh_archive({good, {"TWO.TXT", "two"}}, std::string((256 - two.size() % 128) % 128 + 128, pad));
  };
  // Macintosh members: the header's time, as liblhasa reads it, is what the wrapping names.
  std::tm local{};
  local.tm_year = 2024 - 1900, local.tm_mon = 4, local.tm_mday = 17, local.tm_hour = 12, local.tm_min = 30, local.tm_isdst = -1;
  const auto level1_time = static_cast<uint32_t>(std::mktime(&local));
  LzhMember mac1{"ReadMe", test_support::macbinary_wrapped("ReadMe", "mac text\r", level1_time), 1, 'm'};
  LzhMember mac2{"Notes", test_support::macbinary_wrapped("Notes", std::string(300, 'n'), 1715949000), 2, 'm'};
  LzhMember mac_other{"Other", test_support::macbinary_wrapped("NotThis", "x", level1_time), 1, 'm'};
  LzhMember mac_bad = mac2;
  mac_bad.crc_delta = 1;
  LzhMember amiga{std::string("metadata.txt\0a comment", 23), "meta", 1, 'A'};
  std::string os9_trailer;  // 106 bytes, none of them padding
  for (int i = 0; i < 106; ++i) os9_trailer += static_cast<char>(0x20 + (i * 37) % 0x5F);
  const Case cases[] = {
      {"a member over 4 GiB - 1 bytes", test_support::lzh_archive({huge, good}), 1, {{"GOOD.TXT", "good"}},
       "LHA: C:\\KELV\\HUGE.DAT not extracted: it is larger than 4 GiB - 1 bytes"},
      {"1Ah padding to a 128-byte record", padded('\x1a'), 0, {{"GOOD.TXT", "good"}, {"TWO.TXT", "two"}}, ""},
      {"zero padding", padded('\0'), 0, {{"GOOD.TXT", "good"}, {"TWO.TXT", "two"}}, ""},
      {"no end mark", two.substr(0, two.size() - 1), 0, {{"GOOD.TXT", "good"}, {"TWO.TXT", "two"}}, ""},
      {"anything else after the end mark", test_support::lzh_archive({good}, "\x1a\x1aMORE"), 0, {{"GOOD.TXT", "good"}}, ""},
      // OS-9's LHA follows the end mark with a trailer of its own, at every level.
      {"an OS-9 trailer after the end mark, levels 0, 1 and 2",
       test_support::lzh_archive({{"A.TXT", "zero", 0}, {"B.TXT", "one", 1, '9'}, {"C.TXT", "two", 2, '9'}},
                                 os9_trailer),
       0, {{"A.TXT", "zero"}, {"B.TXT", "one"}, {"C.TXT", "two"}}, "C:\\KELV\\C.TXT - Melted"},
      {"a self-extractor: its program before the archive and after it",
       "MZ a self-extracting program\x1a" + test_support::lzh_archive({good}, "\x01the rest of the program"), 0,
       {{"GOOD.TXT", "good"}}, ""},
      {"a self-extractor without its end mark", "MZ program" + one.substr(0, one.size() - 1) + "\x01\x02", 1,
       {{"GOOD.TXT", "good"}}, "LHA: TEST.LZH is damaged"},
      {"a byte where the end mark belongs", one.substr(0, one.size() - 1) + "\x1a", 1, {{"GOOD.TXT", "good"}},
       "LHA: TEST.LZH is damaged"},
      {"Macintosh members, levels 1 and 2", test_support::lzh_archive({mac1, mac2}), 0,
       {{"README", "mac text\r"}, {"NOTES", std::string(300, 'n')}}, ""},
      {"MacBinary of another name stays whole", test_support::lzh_archive({mac_other}), 0, {{"OTHER", mac_other.data}}, ""},
      {"a damaged Macintosh member", test_support::lzh_archive({mac_bad}), 1, {}, "LHA: C:\\KELV\\NOTES not extracted: a CRC error"},
      {"a comment after a NUL in the name", test_support::lzh_archive({amiga}), 0, {{"METADATA.TXT", "meta"}}, ""},
      {"a name ending in a dot", test_support::lzh_archive({{"gpl-2.", "GPL"}, {"SUB.\\IN.", "in"}}), 0,
       {{"GPL-2", "GPL"}, {"SUB/IN", "in"}}, "C:\\KELV\\GPL-2 - Melted"},
  };
  for (const auto& c : cases) {
    ProgramPc t(machine);
    auto r = run_lha(t, c.bytes);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.screen;
    if (!c.shown.empty()) {
      EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.what << "\n" << r.screen;
    }
    std::set<std::string> found;
    for (auto& e : std::filesystem::recursive_directory_iterator(t.dir.path() / "c/KELV"))
      if (e.is_regular_file()) found.insert(std::filesystem::relative(e.path(), t.dir.path() / "c/KELV").string());
    std::set<std::string> expected;
    for (const auto& [name, bytes] : c.files) {
      expected.insert(name);
      EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV" / name), bytes) << c.what << ": " << name;
    }
    EXPECT_EQ(found, expected) << c.what << "\n" << r.screen;
  }
}

// PMarc members are not decoded: liblhasa's PMarc 2 decoder reads past its own table
// on the data below (its first tree a single code, 30), and its PMarc 1 decoder goes on
// making bytes past the member's data up to the size the header claims (here from 62
// bytes until C: is full).
TEST(Lha, PMarcMembersAreNotDecoded) {
  using test_support::LzhMember;
  LzhMember pm1{"PM1.DAT",
                std::string("\x04", 1) + std::string(13, '\0') + "\xff" + std::string(20, '\0') +
                    std::string("lvo\x19help\x01\0\0\0\0\0\0\0 (sample)\r\n", 28),
                0};
  pm1.method = "-pm1-";
  pm1.length_field = 1 << 20;
  LzhMember pm2{"PM2.DAT", std::string("\x7c", 1) + std::string(15, '\0'), 0};
  pm2.method = "-pm2-";
  pm2.length_field = 100;
  for (const auto& member : {pm1, pm2}) {
    ProgramPc t("diskette A: a\ndrive C: c free=65536\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n");
    auto r = run_lha(t, test_support::lzh_archive({member, {"GOOD.TXT", "good"}}));
    EXPECT_EQ(r.code, 1) << member.method << "\n" << r.screen;
    EXPECT_NE(r.screen.find("LHA: C:\\KELV\\" + member.name + " not extracted: its method " + member.method +
                            " is not supported"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/GOOD.TXT"), "good") << member.method;
    EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c/KELV" / member.name)) << member.method;
  }
}

// The names LHA writes through DOS, at their limits and one past them: 8.3 names, and
// folders of at most 63 characters below the root (C:\\KELV takes 4 of them).
TEST(Lha, NamesAtTheirLimitsAndOnePast) {
  std::string folders;
  for (int i = 0; i < 6; ++i) folders += std::string(8, static_cast<char>('A' + i)) + "\\";
  const std::string at_63 = folders + "GGGG\\F.TXT";   // KELV and the folders: 63 characters
  const std::string past_63 = folders + "GGGGG\\F.TXT";
  struct Case {
    std::string name;
    bool extracted;
  };
  const Case cases[] = {
      {"ABCDEFGH.TXT", true}, {"ABCDEFGHI.TXT", false}, {"ABCDEFGH", true}, {"ABCDEFGHI", false},
      {"A.EXT", true},        {"A.EXTX", false},        {at_63, true},      {past_63, false},
  };
  for (const auto& c : cases) {
    ProgramPc t(machine);
    auto r = run_lha(t, test_support::lzh_archive({{c.name, "member"}}));
    std::string host = c.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ(r.code, c.extracted ? 0 : 1) << c.name << "\n" << r.screen;
    EXPECT_EQ(std::filesystem::exists(t.dir.path() / "c/KELV" / host), c.extracted) << c.name << "\n" << r.screen;
  }
}

// The MacBinary wrapping comes off however the data arrives, and only when it matches.
TEST(Lha, MacBinaryUnwrapping) {
  const uint32_t time = 1715949000;
  std::string resource_only = test_support::macbinary_wrapped("Res", "", time);
  resource_only.replace(0x57, 4, std::string("\0\0\0\5", 4));  // a resource fork of 5 bytes
  resource_only += std::string("fork!") + std::string(123, '\0');
  std::string old_version = test_support::macbinary_wrapped("Data", "text", time);
  old_version[0] = 1;
  struct Case {
    const char* what;
    std::string name, data;
    std::string file;
  };
  const Case cases[] = {
      {"the data fork", "Data", test_support::macbinary_wrapped("Data", "text", time), "text"},
      {"the resource fork when the data fork is empty", "Res", resource_only, "fork!"},
      {"another name", "Else", test_support::macbinary_wrapped("Data", "text", time), ""},
      {"a field that must be zero", "Data", old_version, ""},
      {"a date days away", "Data", test_support::macbinary_wrapped("Data", "text", time + 15 * 3600), ""},
      {"shorter than a header", "Data", "short", "short"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.file.empty() ? c.data : c.file;
    for (std::size_t piece : {std::size_t{1}, std::size_t{100}, c.data.size()}) {
      platform::builtin::MacBinaryUnwrap unwrap(c.name, c.data.size(), time);
      std::string out;
      for (std::size_t at = 0; at < c.data.size(); at += piece)
        unwrap.feed(reinterpret_cast<const uint8_t*>(c.data.data()) + at, std::min(piece, c.data.size() - at), out);
      unwrap.finish(out);
      EXPECT_EQ(out, expected) << c.what << ", in pieces of " << piece;
    }
  }
}

// LHA's work file takes the first free name of LHA$$$.TMP, LHA$$$01.TMP ... LHA$$$99.TMP,
// over none of the user's files; with all of them taken nothing is written.
TEST(Lha, TheWorkFileTakesAFreeNameAndTheUsersFilesStay) {
  ProgramPc t(machine);
  std::map<std::string, std::string> users = {{"README.TXT", "old contents"}, {"LHA$$$.TMP", "user 0"}};
  for (int n = 1; n <= 98; ++n) {
    const std::string two = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    users["LHA$$$" + two + ".TMP"] = "user " + std::to_string(n);
  }
  for (const auto& [name, bytes] : users) t.dir.file("c/KELV/" + name, bytes);
  const auto kelv_files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(t.dir.path() / "c/KELV"))
      out[e.path().filename().string()] = test_support::read_host_file(e.path());
    return out;
  };
  auto r = run_lha(t, test_support::lzh_archive({{"README.TXT", "new"}, {"NEW.TXT", "fresh"}}));
  EXPECT_EQ(r.code, 0) << r.screen;
  auto expected = users;
  expected["README.TXT"] = "new";
  expected["NEW.TXT"] = "fresh";
  EXPECT_EQ(kelv_files(), expected);
  t.dir.file("c/KELV/LHA$$$99.TMP", "user 99");
  expected["LHA$$$99.TMP"] = "user 99";
  r = run_lha(t, test_support::lzh_archive({{"README.TXT", "newer"}}));
  EXPECT_NE(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("LHA: cannot write C:\\KELV\\README.TXT (file exists)"), std::string::npos) << r.screen;
  EXPECT_EQ(kelv_files(), expected);
}

// Each child finds the terminal as the first one did: the modes the one before set
// and the keys it left unread do not reach it.
TEST(ChildTerminal, EveryChildStartsOnAFreshTerminal) {
  ProgramPc t(machine);
  // Turns off line mode and echo, takes one byte and exits without restoring anything. The sleep
  // keeps the child alive so that the second key can still reach its terminal.
  script(t, "c/RAW.EXE", "stty raw -echo\ndd bs=1 count=1 >/dev/null 2>&1\nsleep 0.3\n");
  // Picks the echo and icanon words out of the stty listing before changing any mode itself. Then
  // min 0 time 0 makes the read return at once, so it yields whatever is waiting, or nothing.
  script(t, "c/LOOK.EXE",
         "modes=$(stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo -e icanon -e -icanon | tr '\\n' ' ')\n"
         "stty -icanon min 0 time 0\nleft=$(dd bs=16 count=1 2>/dev/null)\nprintf '[%s] %s' \"$left\" \"$modes\"\n");
  t.console->child_text("ab");  // the first child reads one key and leaves the other
  EXPECT_EQ(t.dos().exec("C:\\RAW.EXE", ""), 0);
  // Both keys were handed to the first child. If one were still queued in the console, it would go
  // to the second child and spoil the check for an empty input.
  EXPECT_EQ(t.console->keys_left(), 0u);
  t.screen().set_cursor({10, 0});
  EXPECT_EQ(t.dos().exec("C:\\LOOK.EXE", ""), 0);
  EXPECT_EQ(row(t, 10), "[] icanon echo") << test_support::screen_text(t.screen());
}

TEST(ChildTerminal, ChildPrintingMegabytesKeepsThePcWorking) {
  ProgramPc t(machine);
  script(t, "c/FLOOD.EXE", "i=0; while [ $i -lt 20000 ]; do echo \"line $i of output that scrolls by\"; i=$((i+1)); done\n");
  EXPECT_EQ(t.dos().exec("C:\\FLOOD.EXE", ""), 0);
  // The last line number is 19999, as counting starts at 0. Its line feed moves the cursor to an
  // empty bottom row, so the text stands on row 23 instead of 24.
  EXPECT_EQ(row(t, 23), "line 19999 of output that scrolls by");
}

}  // namespace

namespace {

TEST(Lha, ExtractsTheSampleArchivesOfTheSystemDisk) {
  // The path is quoted because the build folder may contain blanks. The machine starts on A:, so
  // the archive names below need no drive.
  const std::string profile = std::string("diskette A: \"") + KELVO_DISKETTES_DIR + "/system\" write-protected\n" +
                              "drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  ProgramPc t(profile);
  t.dir.folder("c/KELV");
  for (const char* archive : {"gantrex", "findorax", "tz"})
    EXPECT_EQ(t.dos().exec("Z:\\COMMAND.COM", std::string(" /C lha x ") + archive + " C:\\KELV\\ -m -c"), 0) << archive;
  for (const char* f : {"GANTREX.EXE", "KELVO.HLP", "FINDORAX.EXE", "TZ.EXE"})
    EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "c/KELV" / f)) << f;
  const std::string text = test_support::screen_text(t.screen());
  // The screen is read after all three archives, so this line of the first one must not have
  // scrolled off by then.
  EXPECT_NE(text.find("C:\\KELV\\GANTREX.EXE - Melted"), std::string::npos) << text;
  // The unpacked programs start, whatever mode the archive gave them.
  t.screen().set_cursor({20, 0});
  EXPECT_EQ(t.dos().exec("C:\\KELV\\TZ.EXE", ""), 0);
  EXPECT_NE(test_support::screen_text(t.screen()).find("TZ, the Quick Tour, ran"), std::string::npos);
}

}  // namespace
