// AUTOEXEC.BAT and CONFIG.SYS: the rewrites as tables of bytes in and bytes out, and
// the two steps over files on a test PC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "install/config/system_files.h"
#include "install/config/text_rules.h"
#include "install/flow/abort.h"
#include "tests/support/scripted_console.h"
#include "tests/support/installer_rig.h"

namespace {

using namespace install::config;
namespace keys = platform::console::keys;
using test_support::InstallerRig;

struct Rewrite {
  const char* what;
  std::string in, out;
};

TEST(Autoexec, RewriteTable) {
  // A trailing semicolon goes before the directory is added, so "path c:\dos;" gains one
  // separator, not two. The row with a NUL gives its lengths, 10 bytes in and 18 out, because a
  // string made from the bare literal would stop at the NUL. The code page row splits its literals
  // so that the letters after \x81 and \x9A are not read as more hex digits.
  const std::vector<Rewrite> cases = {
      {"the example lines", "path c:\\dos;\r\n  PATH=C:\\DOS;C:\\KELV;\r\nPATH C:\\KELV;C:\\DOS\r\nset path=c:\\dos\r\nPATH\r\n",
       "PATH C:\\DOS;C:\\KELV\r\nPATH=C:\\DOS;C:\\KELV\r\nPATH C:\\KELV;C:\\DOS;C:\\KELV\r\nSET PATH=C:\\DOS\r\nPATH;C:\\KELV\r\n"},
      {"no PATH line: a new first line, the rest byte for byte", "@echo off\r\n  rem  Keep;\r\n\r\nset x=1;\r\n",
       "PATH C:\\KELV;\r\n@echo off\r\n  rem  Keep;\r\n\r\nset x=1;\r\n"},
      {"upper case, blanks, empty lines, one semicolon", "  echo hi;;\r\n   \r\n\r\npath=c:\\x\r\n;\r\n",
       "ECHO HI;\r\nPATH=C:\\X;C:\\KELV\r\n\r\n"},  // a lone ";" becomes an empty line
      {"every PATH line is extended", "PATH A\r\nPATHX B\r\n", "PATH A;C:\\KELV\r\nPATHX B;C:\\KELV\r\n"},
      {"a tab is no blank", "\tPATH C:\\DOS\r\nPATH C:\\DOS\r\n", "\tPATH C:\\DOS\r\nPATH C:\\DOS;C:\\KELV\r\n"},
      {"a directory that merely starts the same", "PATH C:\\DOS;C:\\KELV\\BIN;C:\\KELV\r\n",
       "PATH C:\\DOS;C:\\KELV\\BIN;C:\\KELV;C:\\KELV\r\n"},
      {"already there in the middle", "PATH C:\\DOS;C:\\KELV;C:\\UTIL\r\n", "PATH C:\\DOS;C:\\KELV;C:\\UTIL\r\n"},
      {"LF alone, no final newline, Ctrl-Z kept", "PATH X\nrem\x1a", "PATH X;C:\\KELV\r\nREM\x1a\r\n"},
      {"CRs dropped wherever they stand", "pa\rth x\r\r\n", "PATH X;C:\\KELV\r\n"},
      {"code page 437 upper case", "path c:\\\x81" "ber\x87\r\n", "PATH C:\\\x9A" "BERC;C:\\KELV\r\n"},
      {"a 0-byte file", "", "PATH C:\\KELV;\r\n"},
      {"NUL and other binary bytes are characters", std::string("path a\0b\r\n", 10), std::string("PATH A\0B;C:\\KELV\r\n", 18)},
  };
  for (const auto& c : cases) EXPECT_EQ(new_autoexec(c.in, "C:\\KELV"), c.out) << c.what;
}

TEST(Config, RewriteTable) {
  // A line counts by how it starts, so FILESHIGH is replaced while "rem files=20" is merely put in
  // upper case. Every matching line is replaced where it stands, and a keyword that matched no
  // line is appended, FILES before BUFFERS.
  const std::vector<Rewrite> cases = {
      {"values replaced, never compared", "FILES=40\r\nBUFFERS=50\r\n", "FILES = 25\r\nBUFFERS = 25\r\n"},
      {"only FILES: BUFFERS appended last", "device=x.sys\r\nFILES=10\r\n", "DEVICE=X.SYS\r\nFILES = 25\r\nBUFFERS = 25\r\n"},
      {"BUFFERS before FILES: both in place", "BUFFERS=20\r\nFILES=30\r\n", "BUFFERS = 25\r\nFILES = 25\r\n"},
      {"neither: both appended in order", "  shell=command.com;\r\n\r\n", "SHELL=COMMAND.COM\r\nFILES = 25\r\nBUFFERS = 25\r\n"},
      {"two FILES lines", "files=1\r\nfiles=2\r\n", "FILES = 25\r\nFILES = 25\r\nBUFFERS = 25\r\n"},
      {"longer keywords count, REM does not", "FILESHIGH=5\r\nBUFFERSHIGH=9\r\nrem files=20\r\n",
       "FILES = 25\r\nBUFFERS = 25\r\nREM FILES=20\r\n"},
      {"already 25: still normalised", "files = 25;\r\nbuffers = 25\r\n", "FILES = 25\r\nBUFFERS = 25\r\n"},
      {"a 0-byte file", "", "FILES = 25\r\nBUFFERS = 25\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_config(c.in), c.out) << c.what;
}

// A file made from nothing differs from a rewritten one: the PATH line has no line end, and both
// CONFIG.SYS lines carry a blank before theirs. The sizes pin this down: 5 + 7 + 1 = 13 bytes, and
// 13 + 15 = 28.
TEST(SystemFiles, MadeFromNothing) {
  EXPECT_EQ(autoexec_from_nothing("C:\\KELV"), "PATH C:\\KELV;");
  EXPECT_EQ(autoexec_from_nothing("C:\\KELV").size(), 13u);
  EXPECT_EQ(config_from_nothing(), "FILES = 25 \r\nBUFFERS = 25 \r\n");
  EXPECT_EQ(config_from_nothing().size(), 28u);
}

// The directory must follow a semicolon and end at another one or at the end of the line. A
// directory that comes first, right after "PATH ", is therefore not found, which is why the table
// above expects "PATH C:\KELV;C:\DOS" to gain a second C:\KELV.
TEST(SystemFiles, PathHasDirNeedsTheSemicolonBefore) {
  EXPECT_TRUE(path_has_dir("C:\\KELV", "PATH C:\\DOS;C:\\KELV"));
  EXPECT_TRUE(path_has_dir("C:\\KELV", "PATH C:\\DOS;C:\\KELV;X"));
  EXPECT_FALSE(path_has_dir("C:\\KELV", "PATH C:\\KELV"));
  EXPECT_FALSE(path_has_dir("C:\\KELV", "PATH ;C:\\KELV\\BIN"));
}

// The steps on a test PC: C: is the boot drive.
struct StepRig : InstallerRig {
  // No drive holds a system file yet: each test adds IO.SYS or IBMBIO.COM to choose the boot
  // drive, or leaves both out. The installation directory is made current, and the tests look for
  // the work file there.
  StepRig() : InstallerRig("diskette A: a\ndrive C: c\ndrive D: d\nstart C:\\\n") {
    t.dir.folder("c/KELV");
    t.dos().change_directory("\\KELV");
  }
  std::string c(const std::string& f) { return test_support::read_host_file(t.dir.path() / "c" / f); }
  bool exists(const std::string& f) { return std::filesystem::exists(t.dir.path() / "c" / f); }
  // True when the step ended the installation, false when it returned; any other exception escapes
  // and fails the test.
  bool run_autoexec() {
    try {
      ask_autoexec(s, {"C:", "D:"}, "C:\\KELV");
      return false;
    } catch (const install::InstallTerminated&) {
      return true;
    }
  }
};

TEST(AutoexecStep, YesRewritesWithABackupAndNoWorkFileLeft) {
  StepRig rig;
  rig.t.dir.file("c/IO.SYS", "");
  rig.t.dir.file("c/AUTOEXEC.BAT", "path c:\\dos\r\n");
  rig.t.dir.file("c/AUTOEXEC.OLD", "from an earlier run");
  std::string question;
  // The action runs while the question is on the screen, before Enter accepts the preselected Yes.
  // Captured any later, the text could be gone.
  rig.keys().action([&] { question = rig.text(); }).key(keys::enter);
  EXPECT_FALSE(rig.run_autoexec());
  EXPECT_EQ(rig.c("AUTOEXEC.BAT"), "PATH C:\\DOS;C:\\KELV\r\n");
  EXPECT_EQ(rig.c("AUTOEXEC.OLD"), "path c:\\dos\r\n");
  EXPECT_FALSE(rig.exists("KELV/AUTOTEMP.BAT"));
  EXPECT_NE(question.find("to your \"autoexec.bat\" file."), std::string::npos);
  EXPECT_NE(question.find("WARNING! If you do not select *Yes*, you may have difficulty"), std::string::npos);
  EXPECT_NE(question.find("┌──Make Changes?──┐"), std::string::npos);
}

TEST(AutoexecStep, NoChangesNothingAndNoBootDriveChangesNothing) {
  StepRig rig;
  rig.t.dir.file("c/IO.SYS", "");
  rig.t.dir.file("c/AUTOEXEC.BAT", "path c:\\dos\r\n");
  // Down moves from Yes to No.
  rig.keys().key(keys::down).key(keys::enter);
  rig.run_autoexec();
  EXPECT_EQ(rig.c("AUTOEXEC.BAT"), "path c:\\dos\r\n");
  EXPECT_FALSE(rig.exists("AUTOEXEC.OLD"));
  // Here the answer is Yes, but neither C: nor D: holds a system file, so there is no root to
  // write to and no file may appear.
  StepRig bootless;
  bootless.keys().key(keys::enter);
  bootless.run_autoexec();
  EXPECT_FALSE(bootless.exists("AUTOEXEC.BAT"));
}

TEST(AutoexecStep, IbmbioOnTheSecondDriveAndANewFile) {
  StepRig rig;
  rig.t.dir.file("d/IBMBIO.COM", "");
  rig.keys().key(keys::enter);
  rig.run_autoexec();
  // The file goes to the boot drive D:, while the PATH still names the installation directory on
  // C:.
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "d" / "AUTOEXEC.BAT"), "PATH C:\\KELV;");
}

TEST(AutoexecStep, ReadOnlyAutoexecEndsTheInstallationWithTheBackupMade) {
  StepRig rig;
  rig.t.dir.file("c/IO.SYS", "");
  auto file = rig.t.dir.file("c/AUTOEXEC.BAT", "original\r\n");
  ::chmod(file.c_str(), 0444);
  rig.keys().key(keys::enter);
  // The backup is made before the old file is overwritten, so it exists even though the
  // overwriting fails and ends the installation.
  EXPECT_TRUE(rig.run_autoexec());
  EXPECT_EQ(rig.c("AUTOEXEC.BAT"), "original\r\n");
  EXPECT_EQ(rig.c("AUTOEXEC.OLD"), "original\r\n");
  EXPECT_FALSE(rig.exists("KELV/AUTOTEMP.BAT")) << "the work file is gone";
}

TEST(AutoexecStep, DiskFullWritingTheWorkFileAbandonsTheStep) {
  // The rewritten file, "PATH C:\DOS;C:\KELV" with CR LF, takes 21 bytes, so 5 free bytes stop the
  // step at its work file, before any backup. The step then returns instead of throwing, and the
  // installation goes on.
  InstallerRig rig("diskette A: a\ndrive C: c free=5\nstart C:\\\n");
  rig.t.dir.file("c/IO.SYS", "");
  rig.t.dir.file("c/AUTOEXEC.BAT", "path c:\\dos\r\n");
  rig.t.dir.folder("c/KELV");
  rig.t.dos().change_directory("\\KELV");
  rig.keys().key(keys::enter);
  ask_autoexec(rig.s, {"C:"}, "C:\\KELV");
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c/AUTOEXEC.BAT"), "path c:\\dos\r\n");
  EXPECT_FALSE(std::filesystem::exists(rig.t.dir.path() / "c/AUTOEXEC.OLD"));
  // The next step can open its own files.
  rig.t.dir.file("c/CONFIG.SYS", "files=1\r\n");
  // Drive 2 is C:, counted from A: as 0; the CONFIG.SYS step needs the room for its work file,
  // backup and copy.
  rig.t.pc->drives().find(2)->free_bytes = 100000;
  rig.keys().key(keys::enter);
  ask_config(rig.s, {"C:"});
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c/CONFIG.SYS"), "FILES = 25\r\nBUFFERS = 25\r\n");
}

TEST(AutoexecStep, WriteProtectedBootDriveShowsTheDialogAndEndsWithTheOriginalKept) {
  InstallerRig rig("diskette A: a\ndrive C: c write-protected\nstart C:\\\n");
  rig.t.dir.file("c/IO.SYS", "");
  rig.t.dir.file("c/AUTOEXEC.BAT", "original\r\n");
  rig.t.dir.folder("c/KELV");
  rig.t.dos().change_directory("\\KELV");
  std::string dialog;
  // The second Enter answers the error dialog; the action between the two keys captures it while
  // it is still shown.
  rig.keys().key(keys::enter).action([&] { dialog = rig.text(); }).key(keys::enter);  // Yes, then "Okay"
  EXPECT_THROW(ask_autoexec(rig.s, {"C:"}, "C:\\KELV"), install::InstallTerminated);
  EXPECT_NE(dialog.find("The disk is write protected!"), std::string::npos) << dialog;
  EXPECT_EQ(test_support::read_host_file(rig.t.dir.path() / "c/AUTOEXEC.BAT"), "original\r\n");
  EXPECT_FALSE(std::filesystem::exists(rig.t.dir.path() / "c/AUTOEXEC.OLD"));
}

TEST(ConfigStep, YesRewritesAndMakesTheFileFromNothing) {
  StepRig rig;
  rig.t.dir.file("c/IO.SYS", "");
  rig.t.dir.file("c/CONFIG.SYS", "files=40\r\n");
  std::string question;
  // Starts at 0 so that the check below fails if the action never runs.
  uint8_t corner = 0;
  rig.keys().action([&] {
    question = rig.text();
    // The cell is read as its CP437 byte, where DAh is the upper left corner of a single-line box.
    corner = rig.t.screen().cell(13, 30).ch;
  }).key(keys::enter);
  ask_config(rig.s, {"C:"});
  EXPECT_EQ(rig.c("CONFIG.SYS"), "FILES = 25\r\nBUFFERS = 25\r\n");
  EXPECT_EQ(rig.c("CONFIG.OLD"), "files=40\r\n");
  EXPECT_FALSE(rig.exists("KELV/CONTEMP.SYS"));
  EXPECT_NE(question.find("should be set to 25 in your \"config.sys\" file. If you would like"), std::string::npos);
  EXPECT_EQ(corner, 0xDA) << "one row higher than the AUTOEXEC.BAT menu";
  // Without a CONFIG.SYS the step writes the fixed text, recognisable by the blank before each
  // line end, and not the result of rewriting an empty file.
  StepRig fresh;
  fresh.t.dir.file("c/IO.SYS", "");
  fresh.keys().key(keys::enter);
  ask_config(fresh.s, {"C:"});
  EXPECT_EQ(fresh.c("CONFIG.SYS"), "FILES = 25 \r\nBUFFERS = 25 \r\n");
}

TEST(SystemFiles, LongLinesAndBinaryBytes) {
  // One PATH line of 5 + 1,048,576 bytes without a line end. Upper case keeps the length, so the
  // result grows by the 8 bytes of ";C:\KELV" and the 2 of CR LF.
  const std::string long_line = "path " + std::string(1 << 20, 'a');
  const std::string out = new_autoexec(long_line, "C:\\KELV");
  EXPECT_EQ(out.size(), long_line.size() + 8 + 2);
  EXPECT_EQ(out.substr(out.size() - 10), ";C:\\KELV\r\n");
}

// The two steps side by side, for the tests that hold for both files.
struct SystemFile {
  const char* name;
  const char* backup;
  const char* work_file;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must name
  // the drive and directory themselves.
  void (*ask)(install::Session&);
};
const SystemFile system_files[] = {
    {"AUTOEXEC.BAT", "AUTOEXEC.OLD", "AUTOTEMP.BAT",
     [](install::Session& s) { ask_autoexec(s, {"C:"}, "C:\\KELV"); }},
    {"CONFIG.SYS", "CONFIG.OLD", "CONTEMP.SYS", [](install::Session& s) { ask_config(s, {"C:"}); }},
};

// A boot drive C: with IO.SYS and the installation directory current.
struct BootRig : InstallerRig {
  // The options are joined straight onto the line for drive C:, so they must begin with a blank,
  // as " free=1000" does.
  explicit BootRig(const std::string& c_options = "")
      : InstallerRig("diskette A: a\ndrive C: c" + c_options + "\nstart C:\\\n") {
    t.dir.file("c/IO.SYS", "");
    t.dir.folder("c/KELV");
    t.dos().change_directory("\\KELV");
  }
  // Answers Yes; true when the step ended the installation.
  bool run_yes(const SystemFile& f) {
    keys().key(keys::enter);
    try {
      f.ask(s);
      return false;
    } catch (const install::InstallTerminated&) {
      return true;
    }
  }
  std::string c(const std::string& f) { return test_support::read_host_file(t.dir.path() / "c" / f); }
  std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(t.dir.path() / "c" / folder)) out.push_back(e.path().filename());
    // A directory iterator gives names in no fixed order; sorting lets the tests compare whole
    // lists. An empty folder name lists the boot root.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Names = std::vector<std::string>;

// The work file exists only while the step runs: not after a full disk while it is
// written, not after a failed copy that ends the installation.
TEST(SystemFileSteps, TheWorkFileIsGoneWhateverEndsTheStep) {
  for (const SystemFile& f : system_files) {
    // The text has both a FILES and a PATH line, so either step has something to change. At over
    // 2,000 bytes it cannot fit into the 1,000 free below.
    const std::string original = "files=1\r\npath c:\\dos\r\n" + std::string(2000, 'x') + "\r\n";
    BootRig full(" free=1000");
    full.t.dir.file(std::string("c/") + f.name, original);
    // The two failures end differently: a full disk at the work file abandons the step and
    // returns, while a failed copy over the old file, in the read-only case, ends the
    // installation.
    EXPECT_FALSE(full.run_yes(f)) << f.name;
    EXPECT_EQ(full.names("KELV"), Names{}) << f.name;
    EXPECT_EQ(full.c(f.name), original) << f.name;
    BootRig read_only;
    ::chmod(read_only.t.dir.file(std::string("c/") + f.name, original).c_str(), 0444);
    EXPECT_TRUE(read_only.run_yes(f)) << f.name;
    EXPECT_EQ(read_only.names("KELV"), Names{}) << f.name;
    EXPECT_EQ(read_only.c(f.name), original) << f.name;
  }
}

// A copy over the old file that runs out of room half way leaves the old file whole,
// the backup complete, and no piece of anything in the boot root.
TEST(SystemFileSteps, TheOldFileStaysWholeWhenTheCopyOverItFails) {
  for (const SystemFile& f : system_files) {
    const std::string original = "files=1\r\npath c:\\dos\r\n" + std::string(3000, 'x') + "\r\n";
    // For CONFIG.SYS the rewrite is 3,041 bytes and the original 3,024. The free space is then
    // 3,041 + 3,024 + 1,520 = 7,585, so the work file and the backup fit and the last copy has
    // 1,520 bytes for its 3,041.
    const std::size_t rewritten = std::string(f.name) == "CONFIG.SYS" ? 3000 + 2 + 11 + 12 + 16 : 3000 + 2 + 11 + 20;
    // Room for the work file, the backup and half of the copy over the old file.
    BootRig rig(" free=" + std::to_string(rewritten + original.size() + rewritten / 2));
    rig.t.dir.file(std::string("c/") + f.name, original);
    EXPECT_TRUE(rig.run_yes(f)) << f.name;
    EXPECT_EQ(rig.c(f.name), original) << f.name;
    EXPECT_EQ(rig.c(f.backup), original) << f.name;
    // The list is complete, so a leftover piece under any name fails the test. It is sorted
    // because names() sorts, and AUTOEXEC.OLD stands before AUTOEXEC.BAT here.
    Names root{f.backup, f.name, "IO.SYS", "KELV"};
    std::sort(root.begin(), root.end());
    EXPECT_EQ(rig.names(""), root) << f.name;
    EXPECT_EQ(rig.names("KELV"), Names{}) << f.name;
  }
}

// Installing twice with Yes both times: the second rewrite gives the bytes the file
// holds, so nothing is touched and the backup is still the user's own file.
TEST(SystemFileSteps, AnUnchangedRewriteTouchesNothing) {
  for (const SystemFile& f : system_files) {
    BootRig rig;
    // One text serves both steps, and each rewrite settles after one pass: the first AUTOEXEC.BAT
    // run gives "PATH C:\DOS;C:\KELV", where the second finds the directory already behind a
    // semicolon.
    const std::string original = "  path c:\\dos;\r\n\r\nfiles=10\r\nbuffers=99\r\n";
    rig.t.dir.file(std::string("c/") + f.name, original);
    rig.run_yes(f);
    const std::string first = rig.c(f.name);
    // If the first run changed nothing, the checks below would pass without proving anything, so
    // the test stops here.
    ASSERT_NE(first, original) << f.name;
    const auto file = rig.t.dir.path() / "c" / f.name;
    // A time 30 days back makes any later write visible, however coarse the file system's clock
    // is.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    std::filesystem::last_write_time(file, old_time);
    rig.run_yes(f);
    EXPECT_EQ(rig.c(f.name), first) << f.name;
    EXPECT_EQ(std::filesystem::last_write_time(file), old_time) << f.name << " was written again";
    // A second backup would have replaced the original with the already rewritten file.
    EXPECT_EQ(rig.c(f.backup), original) << f.name << ": the user's original is kept";
    EXPECT_EQ(rig.names("KELV"), Names{}) << f.name;
  }
}

}  // namespace
