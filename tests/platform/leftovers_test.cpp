// What a start removes of what PCs left behind: the folders and shared objects of
// owners that are gone, and nothing of a live owner, of an unknown one, or of another user.
#include "platform/pc/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::pc;

// A shared object of this user, as the launcher's are named, made long enough ago.
std::string old_object(const std::string& tag) {
  const std::string name = "/kelvo-" + std::to_string(::getuid()) + "-test" + tag + std::to_string(::getpid());
  ::close(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
  return "/dev/shm" + name;
}

TEST(Leftovers, AStartRemovesOnlyWhatGoneOwnersLeft) {
  test_support::TempDir place;
  const fs::path gone = place.path() / "kelvo-z-gone", live = place.path() / "kelvo-z-live",
                 unknown = place.path() / "kelvo-z-unknown", foreign = place.path() / "kelvo-z-foreign",
                 unmarked = place.path() / "kelvo-z-unmarked";
  for (const auto& f : {gone, live, unknown, foreign, unmarked}) fs::create_directory(f);
  place.file("kelvo-z-unknown/COMMAND.COM", "not made by a PC that held it");
  const std::string gone_object = old_object("g"), live_object = old_object("l");
  // The gone owner: a process that held its folder and object, then ended by SIGKILL.
  const pid_t owner = ::fork();
  if (owner == 0) {
    leftovers::hold_folder(gone);
    const int fd = ::open(gone_object.c_str(), O_RDWR);
    leftovers::hold_object(fd, gone_object);
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(owner, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the owner was killed";
  ASSERT_TRUE(fs::exists(gone / ".kelvo-owner")) << "and left its owner file";
  ASSERT_TRUE(leftovers::hold_folder(live));  // this process is the live owner
  const int live_fd = ::open(live_object.c_str(), O_RDWR);
  leftovers::hold_object(live_fd, live_object);
  test_support::TempDir other;
  ASSERT_TRUE(leftovers::hold_folder(foreign));
  leftovers::release_folder(foreign);  // gone, but another user's
  ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
  ::sleep(1);  // the objects and folders are older than one a PC may be making now

  leftovers::remove_left_behind({place.path()});
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(gone_object));
  EXPECT_TRUE(fs::exists(live / ".kelvo-owner"));
  EXPECT_TRUE(fs::exists(live_object));
  EXPECT_TRUE(fs::exists(unknown / "COMMAND.COM")) << "files but no owner file: not known to be a gone PC's";
  EXPECT_FALSE(fs::exists(unmarked)) << "empty, no owner file, a second old: a PC killed as it made it";
  EXPECT_TRUE(fs::exists(foreign));
  leftovers::release_folder(live);
  ::close(live_fd);
  ::unlink(live_object.c_str());
  ::unlink(gone_object.c_str());
}

}  // namespace
