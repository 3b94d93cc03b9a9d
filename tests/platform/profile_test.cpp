#include "platform/pc/profile.h"

#include <gtest/gtest.h>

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

TEST(Profile, BadLinesAreNamed) {
  const char* bad[] = {"display purple\n", "diskette-drives 5\n", "drive C\n", "drive CC: x\n",
                       "inserted A: 3\n", "warp 9\n", "drive C: x sideways\n", "env NOEQUALS\n"};
  for (const char* text : bad) {
    try {
      parse_profile(std::string("display colour\n") + text, "/");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ProfileError& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
