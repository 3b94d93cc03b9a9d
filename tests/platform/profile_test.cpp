#include "platform/pc/profile.h"

#include <gtest/gtest.h>

#include "tests/support/install_keys.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform::pc;

TEST(Profile, ReadsEverySetting) {
  const std::string text =
      "# a test machine\n"
      "display monochrome\n"
      "diskette-drives 4\n"
      "memory-kb 512\n"
      "diskette A: disks/one write-protected\n"
      "diskette A: \"disks/two words\" unreadable\n"
      "inserted A: 2\n"
      "diskette B: disks/b\n"
      "inserted B: none\n"
      "drive C: /abs/c free=1600161\n"
      "env COMSPEC=Z:\\COMMAND.COM\n"
      "env PATH=C:\\DOS;Z:\\\n"
      "start A:\\\n";
  MachineProfile p = parse_profile(text, "/base");
  EXPECT_EQ(p.display, Display::monochrome);
  EXPECT_EQ(p.diskette_drives, 4);
  EXPECT_EQ(p.conventional_memory_kb, 512u);
  ASSERT_EQ(p.drives.size(), 3u);
  EXPECT_EQ(p.drives[0].diskettes.size(), 2u);
  EXPECT_TRUE(p.drives[0].diskettes[0].write_protected);
  EXPECT_EQ(p.drives[0].diskettes[1].folder, "/base/disks/two words");
  EXPECT_TRUE(p.drives[0].diskettes[1].unreadable);
  EXPECT_EQ(p.drives[0].inserted, 1u);
  EXPECT_FALSE(p.drives[1].inserted);
  EXPECT_EQ(p.drives[2].fixed.folder, "/abs/c");
  EXPECT_EQ(p.drives[2].free_bytes, 1600161u);
  ASSERT_EQ(p.environment.size(), 2u);
  EXPECT_EQ(p.environment[1].second, "C:\\DOS;Z:\\");
  EXPECT_EQ(p.start_directory, "A:\\");
}

TEST(Profile, CommentsAfterValuesAndCrLfLineEndsOnEveryLine) {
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
      {"drive C: c sideways\n", "pc.profile:2: unknown option 'sideways' (write-protected, unreadable, free=BYTES)"},
      {"drive C: c free=lots\n", "pc.profile:2: free= is a number, not 'lots'"},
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
  };
  for (const auto& [line, error] : cases) {
    try {
      parse_profile(std::string("display colour\r\n") + line, "/", "pc.profile");
      ADD_FAILURE() << "accepted: " << testing::PrintToString(line);
    } catch (const ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), error) << testing::PrintToString(line);
    }
  }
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
  EXPECT_EQ(load_profile(file).drives.at(0).fixed.folder, dir.path() / "c");
}

}  // namespace

#include <fstream>
#include <sstream>

#include "install/flow/abort.h"
#include "install/flow/program.h"
#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace {

namespace fs = std::filesystem;
namespace keys = platform::console::keys;

// The example machine profile of the README, as it stands there.
std::string readme_profile() {
  std::ifstream in(fs::path(KELVO_SOURCE_DIR) / "README.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const auto intro = readme.find("To use another machine");
  const auto open = readme.find("```\n", intro);
  const auto close = readme.find("```\n", open + 4);
  if (intro == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
  return readme.substr(open + 4, close - open - 4);
}

TEST(Profile, TheReadmeExampleInstallsKelvo) {
  const std::string profile_text = readme_profile();
  ASSERT_NE(profile_text.find("diskette A: disks/install"), std::string::npos) << profile_text;
  test_support::TempDir dir;
  dir.file("pc.profile", profile_text);
  fs::copy(fs::path(KELVO_DISKETTES_DIR), dir.folder("disks"), fs::copy_options::recursive);  // cp -r build/diskettes disks
  dir.file("c/IO.SYS", "");
  auto console = std::make_unique<platform::console::ScriptedConsole>();
  auto& script = *console;
  platform::pc::Pc pc(load_profile(dir.path() / "pc.profile"), std::move(console));
  auto swap = [&] { pc.drives().find(0)->next_diskette(); };  // Ctrl-F4
  test_support::install_keys_to_database_manager(script, swap)
      .key(keys::enter).key(keys::esc)                                // the README, viewed and left
      .key(keys::enter);                                              // the Quick Tour
  EXPECT_NO_THROW(EXPECT_EQ(install::run_installer(pc.services()), 0));
  const std::string screen = test_support::screen_text(pc.screen());
  EXPECT_NE(screen.find("Congratulations!"), std::string::npos) << screen;
  for (const char* f : {"GANTREX.EXE", "KELV.EXE", "TOLVIAN.RES", "BROLK.DBA", "TZ.EXE", "RECIPES/SALADS"})
    EXPECT_TRUE(fs::exists(dir.path() / "c/KELV" / f)) << f;
  EXPECT_NE(test_support::read_host_file(dir.path() / "c/AUTOEXEC.BAT").find("C:\\KELV"), std::string::npos);
}

}  // namespace

namespace {

TEST(Profile, DriveZIsMadeElsewhereWhenTmpdirCannotHoldIt) {
  test_support::TempDir dir;
  dir.folder("c");
  // TMPDIR comes back however the test ends, so that no later test inherits it.
  struct TmpdirBack {
    const char* before = std::getenv("TMPDIR");
    std::string kept = before ? before : "";
    ~TmpdirBack() {
      if (before) ::setenv("TMPDIR", kept.c_str(), 1);
      else ::unsetenv("TMPDIR");
    }
  } back;
  ::setenv("TMPDIR", (dir.path() / "no such folder").c_str(), 1);
  {
    platform::pc::Pc pc(parse_profile("drive C: c\n", dir.path()), std::make_unique<platform::console::ScriptedConsole>());
    platform::pc::Drive* z = pc.drives().find(25);
    ASSERT_NE(z, nullptr);
    EXPECT_NE(z->medium()->folder.string().find("kelvo-z-"), std::string::npos);
    EXPECT_EQ(pc.dos().file_attributes("Z:\\LHA.EXE") & platform::file_attr::directory, 0);
  }
}

}  // namespace
