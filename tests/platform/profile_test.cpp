/*
 * Checks machine profiles at three depths: text given to parse_profile, files given to
 * load_profile, and whole machines built from the result. Parsing turns text and a base folder
 * into a MachineProfile without needing the folders to exist. Loading also judges the file itself
 * and the folders it names, and refusals arrive as a ProfileError whose exact wording is compared.
 * The last tests hand a parsed or loaded profile to a Pc with a scripted console, one running the
 * installer and one building drive Z:. The tests share nothing but the process environment, where
 * TMPDIR is changed and put back.
 */
#include "platform/pc/drives/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/install_keys.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform::pc;
namespace fs = std::filesystem;

TEST(Profile, ReadsEverySetting) {
  const std::string text =
      "# a test machine\n"
      "display monochrome\n"
      "diskette-drives 4\n"
      "memory-kb 512\n"
      "diskette A: disks/one write-protected label=\"Install Disk\"\n"
      "diskette A: \"disks/two words\" unreadable\n"
      "inserted A: 2\n"
      "diskette B: disks/b\n"
      "inserted B: none\n"
      "drive C: /abs/c free=1600161\n"
      "env COMSPEC=Z:\\COMMAND.COM\n"
      "env PATH=C:\\DOS;Z:\\\n"
      "start A:\\\n"
      "screenshots shots\n";
  MachineProfile p = parse_profile(text, "/base");
  EXPECT_EQ(p.display, Display::monochrome);
  EXPECT_EQ(p.diskette_drives, 4);
  EXPECT_EQ(p.screenshots, "/base/shots");
  EXPECT_EQ(p.conventional_memory_kb, 512u);
  // Four drive lines give three entries, because the two lines for A: fill one drive with two
  // diskettes. The diskette-drives 4 setting adds no entry of its own. The assertion is fatal
  // because the checks below index into the list.
  ASSERT_EQ(p.drives.size(), 3u);
  EXPECT_EQ(p.drives[0].diskettes.size(), 2u);
  EXPECT_TRUE(p.drives[0].diskettes[0].write_protected);
  EXPECT_EQ(p.drives[0].diskettes[0].label, "Install Disk");
  EXPECT_EQ(p.drives[0].diskettes[1].label, "");
  // A quoted folder keeps its blank, and a relative one is joined to the base folder. The absolute
  // /abs/c below stays as written.
  EXPECT_EQ(p.drives[0].diskettes[1].folder, "/base/disks/two words");
  EXPECT_TRUE(p.drives[0].diskettes[1].unreadable);
  // Profiles count diskettes from 1 and the parsed value counts from 0, so "inserted A: 2" becomes
  // 1, the index of the unreadable diskette.
  EXPECT_EQ(p.drives[0].inserted, 1u);
  EXPECT_FALSE(p.drives[1].inserted);
  EXPECT_EQ(p.drives[2].fixed.folder, "/abs/c");
  EXPECT_EQ(p.drives[2].free_bytes, 1600161u);
  ASSERT_EQ(p.environment.size(), 2u);
  // Entries keep the order of their lines, and the semicolon and backslashes in a value come
  // through untouched.
  EXPECT_EQ(p.environment[1].second, "C:\\DOS;Z:\\");
  EXPECT_EQ(p.start_directory, "A:\\");
}

TEST(Profile, CommentsAfterValuesAndCrLfLineEndsOnEveryLine) {
  // A # after a blank or tab ends the value, but one inside quotes or in the middle of a word, as
  // in $P#$G, belongs to it. The blanks before the comment and the CR at the line's end must not
  // reach the value either.
  const std::string text =
      "display monochrome   # or colour\r\n"
      "memory-kb 512\t# conventional memory\r\n"
      "drive C: \"c # not a comment\" free=10   # exact free bytes\r\n"
      "env COMSPEC=Z:\\COMMAND.COM     # the DOS environment, in order\r\n"
      "env PROMPT=$P#$G\r\n"
      "env EMPTY=\r\n"
      "start C:\\   # current drive and directory\r\n";
  MachineProfile p = parse_profile(text, "/base");
  EXPECT_EQ(p.display, Display::monochrome);
  EXPECT_EQ(p.conventional_memory_kb, 512u);
  EXPECT_EQ(p.drives.at(0).fixed.folder, "/base/c # not a comment");
  EXPECT_EQ(p.drives.at(0).free_bytes, 10u);
  // Comparing the whole list also pins the order, and shows that EMPTY= is kept as a variable with
  // an empty value instead of being dropped.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"COMSPEC", "Z:\\COMMAND.COM"}, {"PROMPT", "$P#$G"}, {"EMPTY", ""}};
  EXPECT_EQ(p.environment, env);
  EXPECT_EQ(p.start_directory, "C:\\");
}

// Every broken line is named by file and line, with what is wrong.
TEST(Profile, BrokenProfilesSayWhatIsWrong) {
  const std::pair<std::string, const char*> cases[] = {
      {"warp 9\n", "pc.profile:2: unknown setting 'warp'"},
      {"display purple\n", "pc.profile:2: display is colour or monochrome, not 'purple'"},
      {"display colour mono\n", "pc.profile:2: 'display' has more values than it takes"},
      {"diskette-drives 5\n", "pc.profile:2: diskette-drives 5 is out of range (1 to 4)"},
      {"memory-kb 99999999999999999999999\n",
       "pc.profile:2: memory-kb 99999999999999999999999 is out of range (64 to 1024)"},
      {"memory-kb 640k\n", "pc.profile:2: memory-kb is a number, not '640k'"},
      {"drive C\n", "pc.profile:2: 'drive' needs more values"},
      {"drive CC: x\n", "pc.profile:2: expected a drive such as C:, got 'CC:'"},
      {"drive C: c sideways\n", "pc.profile:2: unknown option 'sideways' (write-protected, unreadable, free=BYTES, label=TEXT)"},
      {"drive C: c free=lots\n", "pc.profile:2: free= is a number, not 'lots'"},
      {"drive C: c label=\n", "pc.profile:2: label= needs a text"},
      {"diskette A: a label=\n", "pc.profile:2: label= needs a text"},
      {"diskette A: a \"label=A\tB\"\n", "pc.profile:2: label= holds a control character"},
      {"diskette A: a label=\"Disk\n", "pc.profile:2: a quote that is not closed"},
      {"drive C: c\ndrive C: d\n", "pc.profile:3: drive C: is given twice (first on line 2)"},
      {"drive C: c\ndiskette C: d\n", "pc.profile:3: drive C: is a fixed drive (line 2)"},
      {"diskette A: a\ninserted A: 3\n", "pc.profile:3: inserted 3 is out of range (1 to 1)"},
      {"inserted B: 1\n", "pc.profile:2: drive B: has no diskettes on the lines above"},
      {"env NOEQUALS\n", "pc.profile:2: env needs NAME=value"},
      {std::string("env PATH=C:\\D\0OS\n", 14), "pc.profile:2: env holds a control character"},
      {"env PATH=C:\\D\rOS\n", "pc.profile:2: env holds a control character"},
      {"drive C: \"c\n", "pc.profile:2: a quote that is not closed"},
      {"drive C: c\nstart Q:\\\n", "pc.profile:3: start is on drive Q:, which the profile does not give"},
      {"start C:KELV\n", "pc.profile:2: start is a drive and folder such as A:\\, not 'C:KELV'"},
      {"drive Y: y\nbuiltin-drive Y:\n", "pc.profile:3: builtin-drive Y: is a drive of the profile already (line 2)"},
      {"diskette-drives 1\ndiskette B: b\n", "pc.profile:3: diskette B: is past the machine's diskette drives (diskette-drives 1)"},
      {"diskette B: b\ndiskette-drives 1\n", "pc.profile:2: diskette B: is past the machine's diskette drives (diskette-drives 1)"},
      {std::string("drive C: c\0d\n", 13), "pc.profile:2: the folder holds a NUL"},
      {std::string("diskette A: \"a\0\"\n", 16), "pc.profile:2: the folder holds a NUL"},
      {std::string("drive C: c\nstart C:\\\0X\n", 23), "pc.profile:3: start holds a NUL"},
      {"\xEF\xBB\xBF" "display mono\n", "pc.profile:2: unknown setting '\xEF\xBB\xBF" "display'"},
      // Each range at one past either end.
      {"diskette-drives 0\n", "pc.profile:2: diskette-drives 0 is out of range (1 to 4)"},
      {"memory-kb 63\n", "pc.profile:2: memory-kb 63 is out of range (64 to 1024)"},
      {"memory-kb 1025\n", "pc.profile:2: memory-kb 1025 is out of range (64 to 1024)"},
      {"diskette A: a\ninserted A: 0\n", "pc.profile:3: inserted 0 is out of range (1 to 1)"},
      {"diskette A: a\ninserted A: 2\n", "pc.profile:3: inserted 2 is out of range (1 to 1)"},
      {"drive C: c free=4611686018427387905\n",
       "pc.profile:2: free= 4611686018427387905 is out of range (0 to 4611686018427387904)"},
  };
  for (const auto& [line, error] : cases) {
    try {
      // The good line ends in CR LF while the cases end in LF, so mixed line ends must still be
      // counted correctly. The third argument is the name that opens each message.
      parse_profile(std::string("display colour\r\n") + line, "/", "pc.profile");
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run, and PrintToString makes control characters in the text visible.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(line);
    } catch (const ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), error) << testing::PrintToString(line);
    }
  }
}

// The values at the ends of each range, and what only a first line may hold.
TEST(Profile, LimitsAndAByteOrderMarkAreAccepted) {
  // The literal is split after \xBF because the d that follows is a hex digit and would be read as
  // part of the escape. The same three bytes on a second line are refused above as part of the
  // setting's name.
  const auto lowest = parse_profile("\xEF\xBB\xBF" "diskette-drives 1\nmemory-kb 64\ndiskette A: a\n", "/");
  EXPECT_EQ(lowest.diskette_drives, 1);
  EXPECT_EQ(lowest.conventional_memory_kb, 64u);
  // Letters may have gaps: B: and D: are given without A: or C:, and D: is the last letter that
  // four diskette drives allow.
  const auto highest = parse_profile("diskette-drives 4\nmemory-kb 1024\ndiskette B: b\ndiskette D: d\n", "/");
  EXPECT_EQ(highest.diskette_drives, 4);
  EXPECT_EQ(highest.conventional_memory_kb, 1024u);
  EXPECT_EQ(parse_profile("diskette-drives 2\ndiskette B: b\n", "/").drives.at(0).letter, 'B');
  // The largest free size is 2 to the power 62, and one byte more is among the refused cases
  // above.
  EXPECT_EQ(parse_profile("drive C: c free=4611686018427387904\n", "/").drives.at(0).free_bytes, uint64_t{1} << 62);
}

// What is no profile file at all is refused before a line is read: it must be a
// regular file of at most 1 MiB that gives a drive. None of them blocks the start.
TEST(Profile, OnlyARegularFileOfSensibleSizeWithADriveIsAProfile) {
  test_support::TempDir dir;
  // The drive line names this folder relative to the profile, and load_profile refuses a folder
  // that does not exist.
  dir.folder("c");
  const std::string drive_line = "drive C: c\n";
  // Makes a valid profile of exactly the given size by filling a comment. The drive line takes 11
  // bytes, # and the line end take 2, so 1048576 bytes need 1048563 times x. Sizes below 13 would
  // wrap around in the unsigned subtraction.
  auto padded = [&](std::size_t bytes) { return drive_line + "#" + std::string(bytes - drive_line.size() - 2, 'x') + "\n"; };
  dir.file("exactly.profile", padded(max_profile_bytes));
  EXPECT_EQ(load_profile(dir.path() / "exactly.profile").drives.size(), 1u) << "1 MiB is a profile still";
  dir.file("bom.profile", "\xEF\xBB\xBF" + drive_line);
  EXPECT_EQ(load_profile(dir.path() / "bom.profile").drives.size(), 1u);
  dir.file("over.profile", padded(max_profile_bytes + 1));
  dir.file("empty.profile", "");
  dir.file("comments.profile", "# nothing but a comment\r\ndisplay colour\r\n");
  dir.folder("folder.profile");
  // Opening a FIFO for reading normally waits until someone writes to it, so the kind of file has
  // to be settled before it is opened, or this test would hang.
  const fs::path fifo = dir.path() / "fifo.profile";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // These messages carry no line number because the file is refused as a whole. The oversized file
  // holds a good drive line, so its size alone is the reason, and /dev/zero would never come to an
  // end if it were read.
  const std::pair<fs::path, std::string> cases[] = {
      {dir.path() / "over.profile", ": is larger than a machine profile may be (1048576 bytes)"},
      {dir.path() / "empty.profile", ": gives no drive (a line such as 'drive C: FOLDER')"},
      {dir.path() / "comments.profile", ": gives no drive (a line such as 'drive C: FOLDER')"},
      {dir.path() / "folder.profile", ": is a folder, not a machine profile"},
      {fifo, ": is no regular file, not a machine profile"},
      {"/dev/zero", ": is no regular file, not a machine profile"},
  };
  for (const auto& [file, error] : cases) {
    try {
      load_profile(file);
      ADD_FAILURE() << "accepted: " << file;
    } catch (const ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + error);
    }
  }
}

// The built-in machine names the folder it misses, as a profile does (without a line).
TEST(Profile, TheDefaultMachinesMissingFoldersAreNamed) {
  test_support::TempDir dir;
  // Only the first of the two diskette folders exists, so the check has to go past a good diskette
  // to find the missing one.
  dir.folder("disks/install");
  MachineProfile p;
  DriveSpec a;
  a.letter = 'A';
  a.kind = DriveKind::diskette;
  for (const char* name : {"install", "system"}) {
    Medium m;
    m.folder = dir.path() / "disks" / name;
    a.diskettes.push_back(m);
  }
  p.drives.push_back(a);
  try {
    check_default_machine(p);
    ADD_FAILURE() << "a missing diskette folder was accepted";
  } catch (const ProfileError& e) {
    EXPECT_EQ(std::string(e.what()), "the built-in machine: the folder " + (dir.path() / "disks/system").string() +
                                         " does not exist");
  }
  // The same MachineProfile passes once the folder is there, so the check must look at the disk on
  // each call.
  dir.folder("disks/system");
  EXPECT_NO_THROW(check_default_machine(p));
}

TEST(Profile, FoldersThatAreMissingOrNoFoldersAreNamed) {
  test_support::TempDir dir;
  dir.folder("c");
  dir.file("plain", "a file");
  const auto file = dir.path() / "pc.profile";
  const std::pair<std::string, std::string> cases[] = {
      {"drive C: c\ndiskette A: gone\n", ":2: the folder " + (dir.path() / "gone").string() + " does not exist"},
      {"drive C: plain  # a file\n", ":1: the folder " + (dir.path() / "plain").string() +
                                          " is not a folder, nor a FAT image (it is too small to hold a boot sector)"},
  };
  for (const auto& [text, error] : cases) {
    dir.file("pc.profile", text);
    try {
      load_profile(file);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + error);
    }
  }
  dir.file("pc.profile", "drive C: c\n");
  // A relative folder is taken from the folder of the profile file, not from the working directory
  // of the process.
  EXPECT_EQ(load_profile(file).drives.at(0).fixed.folder, dir.path() / "c");
}

}  // namespace

#include <fstream>
#include <sstream>

#include "install/flow/abort.h"
#include "install/program.h"
#include "tests/support/scripted_console.h"
#include "platform/pc/machine/pc.h"

namespace {

namespace fs = std::filesystem;
namespace keys = platform::console::keys;

// The example machine profile of the README, as it stands there.
std::string readme_profile() {
  std::ifstream in(fs::path(KELVO_SOURCE_DIR) / "README.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  // The searches run on without a check in between. If the intro is missing, the search for the
  // opening fence starts at npos and finds nothing, and open + 4 merely wraps to a small offset,
  // so one test after all three is enough.
  const auto intro = readme.find("To use another machine");
  const auto open = readme.find("```\n", intro);
  const auto close = readme.find("```\n", open + 4);
  if (intro == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
  // The fence with its line end is 4 characters long: with open at 100 and close at 180, the 76
  // characters from 104 are returned, including the last line end.
  return readme.substr(open + 4, close - open - 4);
}

TEST(Profile, TheReadmeExampleInstallsKelvo) {
  const std::string profile_text = readme_profile();
  // Stops here if the README yielded no example, as the returned text is then empty, and also
  // makes sure that the example uses the folder name the diskettes are copied to below.
  ASSERT_NE(profile_text.find("diskette A: disks/install"), std::string::npos) << profile_text;
  test_support::TempDir dir;
  dir.file("pc.profile", profile_text);
  // Copying a folder onto an existing one with fs::copy merges its contents, so install ends up
  // directly under disks.
  fs::copy(fs::path(KELVO_DISKETTES_DIR), dir.folder("disks"), fs::copy_options::recursive);  // cp -r build/diskettes disks
  // Writing this file also creates the folder c, where the installed files are looked for at the
  // end.
  dir.file("c/IO.SYS", "");
  auto console = std::make_unique<platform::console::ScriptedConsole>();
  // Taken before the unique_ptr is moved into the Pc. The console object itself stays where it is,
  // so the reference remains good as long as pc lives.
  auto& script = *console;
  platform::pc::Pc pc(load_profile(dir.path() / "pc.profile"), std::move(console));
  // Drives are numbered from 0 for A:. The lambda holds pc by reference, so it must not be called
  // after pc is gone.
  auto swap = [&] { pc.drives().find(0)->next_diskette(); };  // Ctrl-F4
  // All keys are queued before the installer starts, as run_installer does not return until it has
  // finished.
  test_support::install_keys_to_database_manager(script, swap)
      .key(keys::enter).key(keys::esc)                                // the README, viewed and left
      .key(keys::enter);                                              // the Quick Tour
  // An exception is recorded as a failure instead of ending the test, so the checks below still
  // run and can print the last screen.
  EXPECT_NO_THROW(EXPECT_EQ(install::run_installer(pc.services()), 0));
  const std::string screen = test_support::screen_text(pc.screen());
  EXPECT_NE(screen.find("Congratulations!"), std::string::npos) << screen;
  for (const char* f : {"GANTREX.EXE", "KELV.EXE", "TOLVIAN.RES", "BROLK.DBA", "TZ.EXE", "RECIPES/SALADS"})
    EXPECT_TRUE(fs::exists(dir.path() / "c/KELV" / f)) << f;
  // The test puts no AUTOEXEC.BAT on C:, so the run itself has to write one that mentions the new
  // folder.
  EXPECT_NE(test_support::read_host_file(dir.path() / "c/AUTOEXEC.BAT").find("C:\\KELV"), std::string::npos);
}

}  // namespace

namespace {

TEST(Profile, DriveZIsMadeElsewhereWhenTmpdirCannotHoldIt) {
  test_support::TempDir dir;
  dir.folder("c");
  // TMPDIR comes back however the test ends, so that no later test inherits it.
  struct TmpdirBack {
    // After setenv this pointer may no longer lead to the old text, so it serves only to tell
    // whether TMPDIR was set. The text is copied into kept, which must be declared second because
    // its initializer reads before.
    const char* before = std::getenv("TMPDIR");
    std::string kept = before ? before : "";
    // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
    ~TmpdirBack() {
      if (before) ::setenv("TMPDIR", kept.c_str(), 1);
      else ::unsetenv("TMPDIR");
    }
  } back;
  ::setenv("TMPDIR", (dir.path() / "no such folder").c_str(), 1);
  {
    platform::pc::Pc pc(parse_profile("drive C: c\n", dir.path()), std::make_unique<platform::console::ScriptedConsole>());
    // Z: is number 25, counting from A: as 0.
    platform::pc::Drive* z = pc.drives().find(25);
    ASSERT_NE(z, nullptr);
    EXPECT_NE(z->medium()->folder.string().find("kelvo-z-"), std::string::npos);
    // Asking through the DOS shows that the substitute folder was filled with the built-in
    // programs and not merely created.
    EXPECT_EQ(pc.dos().file_attributes("Z:\\LHA.EXE") & platform::file_attr::directory, 0);
  }
}

}  // namespace
