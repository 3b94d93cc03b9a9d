// What a start removes of what PCs left behind: the folders and shared objects of
// owners that are gone, and nothing of a live owner, of an unknown one, or of another user.
#include "platform/pc/host/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/children/shared_segment.h"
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

// A shell carrying a run's mark, its output to /dev/null: a child left running after a
// failed check then holds no pipe of the test runner's open.
pid_t start_marked(const std::string& mark, const char* script) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    const std::string entry = "KELVO_RUN=" + mark;
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(entry.c_str()), nullptr};
    ::execve("/bin/sh", argv, envp);
    ::_exit(127);
  }
  return pid;
}

// The status of a child that ends within a few seconds, or -1 (it is then killed).
int status_within_seconds(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Whether a child runs; an ended one is left to be reaped (its number stays its own).
bool still_runs(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A kill -9 of the PC leaves what its children started outside its tree running; the
// next start ends the processes carrying the gone run's mark, and no others. The marks
// carry this process's number: the same test running elsewhere at once (another build
// of the same user) has marks of its own, and neither ends the other's processes.
TEST(Leftovers, AStartEndsWhatAGoneRunsChildrenLeftRunning) {
  test_support::TempDir place;
  const std::string run = std::to_string(::getpid());
  const std::string gone_mark = "kelvo-z-gone" + run, live_mark = "kelvo-z-live" + run;
  const fs::path gone = place.path() / gone_mark, live = place.path() / live_mark;
  fs::create_directory(gone);
  fs::create_directory(live);
  const pid_t owner = ::fork();
  if (owner == 0) {
    leftovers::hold_folder(gone);
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(owner, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the owner was killed";
  ASSERT_TRUE(leftovers::hold_folder(live));
  const pid_t daemon = start_marked(gone_mark, "while :; do sleep 0.05; done");
  const pid_t stubborn = start_marked(gone_mark, "trap '' HUP TERM; while :; do sleep 0.05; done");
  const pid_t of_live_run = start_marked(live_mark, "while :; do sleep 0.05; done");
  const pid_t like_name = start_marked(gone_mark + "x", "while :; do sleep 0.05; done");
  // However the test ends, no script runs on (one would hold the test's output open).
  struct EndAll {
    std::vector<pid_t> pids;
    ~EndAll() {
      for (pid_t p : pids) {
        int ignored = 0;
        ::kill(p, SIGKILL);
        ::waitpid(p, &ignored, 0);
      }
    }
  } end_all{{daemon, stubborn, of_live_run, like_name}};
  ::sleep(1);  // every process is running, and the folders are old enough
  ASSERT_TRUE(still_runs(daemon) && still_runs(stubborn)) << "the gone run's processes ran on";

  leftovers::remove_left_behind({place.path()});
  EXPECT_FALSE(fs::exists(gone));
  status = status_within_seconds(daemon);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && (WTERMSIG(status) == SIGHUP || WTERMSIG(status) == SIGTERM))
      << "the daemon was not ended";
  status = status_within_seconds(stubborn);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "what ignores the hang-up is killed";
  end_all.pids = {of_live_run, like_name};  // the other two are reaped
  EXPECT_TRUE(still_runs(of_live_run)) << "a live run's process is left";
  EXPECT_TRUE(still_runs(like_name)) << "a mark that only begins with the run's name is another's";
  leftovers::release_folder(live);
}


// A shared object as a PC names its own, /dev/shm/kelvo-UID-N, of a number nobody uses.
std::string numbered_object() {
  std::random_device rd;
  for (;;) {
    const auto n = static_cast<uint16_t>(std::uniform_int_distribution<int>(0x1000, 0xFFFF)(rd));
    const std::string name = shared_segment_name(n);
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    ::close(fd);
    return "/dev/shm" + name;
  }
}

// Objects whose PC had another TMPDIR (no owner file here names them), or whose owner
// file is gone: a start removes each of the user's that nobody holds.
TEST(Leftovers, AStartRemovesEveryFreeObjectOfTheUserWhateverItsTmpdir) {
  test_support::TempDir place;  // no owner file names any of them
  const std::string free_object = numbered_object(), held = numbered_object(), foreign = numbered_object();
  const int holder = ::open(held.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);  // as a running PC holds its own
  const bool root = ::getuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
  }
  ::sleep(1);
  const std::string young = numbered_object();  // one a starting PC may not have locked yet

  leftovers::remove_left_behind({place.path()});
  EXPECT_FALSE(fs::exists(free_object));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(young));
  if (root) {
    EXPECT_TRUE(fs::exists(foreign)) << "another user's";
  }
  ::close(holder);
  for (const auto& o : {free_object, held, foreign, young}) ::unlink(o.c_str());
}

// Started again within a second of a kill -9, a PC spares the gone PC's young object;
// the owner file that names it stays, so that a later start removes both.
TEST(Leftovers, AnOwnerFileStaysWhileAnObjectItNamesIsSpared) {
  test_support::TempDir place;
  const fs::path gone = place.path() / "kelvo-z-gone";
  fs::create_directory(gone);
  place.file("kelvo-z-gone/COMMAND.COM", "drive Z:'s files");
  const std::string object = numbered_object();
  const pid_t owner = ::fork();
  if (owner == 0) {
    leftovers::hold_folder(gone);
    leftovers::hold_object(::open(object.c_str(), O_RDWR), object);
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(owner, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the owner was killed";

  leftovers::remove_left_behind({place.path()});
  EXPECT_TRUE(fs::exists(object)) << "too young to go";
  EXPECT_TRUE(fs::exists(gone / ".kelvo-owner")) << "still names it";
  EXPECT_FALSE(fs::exists(gone / "COMMAND.COM")) << "the rest of the folder went";
  ::sleep(1);
  leftovers::remove_left_behind({place.path()});
  EXPECT_FALSE(fs::exists(object));
  EXPECT_FALSE(fs::exists(gone));
  ::unlink(object.c_str());
}

// Names another user took (or live PCs hold) are passed over, each tried once, however
// many there are; when every name is taken, the failure says so.
TEST(SharedSegment, TakenNamesArePassedOverAndNoneLeftIsSaid) {
  constexpr uint16_t first = 0xFFF0;
  std::vector<std::string> squatted;
  for (uint32_t n = first; n < 0xFFFF; ++n) {
    const std::string name = shared_segment_name(static_cast<uint16_t>(n));
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;  // taken already: all the same
    if (::getuid() == 0 && ::fchown(fd, 12345, 12345) != 0) ADD_FAILURE() << "cannot give " << name << " away";
    ::close(fd);
    squatted.push_back(name);
  }
  {
    SharedSegment segment;
    ASSERT_TRUE(segment.create(4096, first)) << segment.failure();
    EXPECT_EQ(segment.segment(), 0xFFFF) << "the one name left";
  }
  const std::string last = shared_segment_name(0xFFFF);
  ::close(::shm_open(last.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  squatted.push_back(last);
  SharedSegment none;
  EXPECT_FALSE(none.create(4096, first));
  EXPECT_EQ(none.failure(), "every name /dev/shm/kelvo-" + std::to_string(::getuid()) + "-65520 to -65535 is taken");
  for (const auto& name : squatted) ::shm_unlink(name.c_str());
}

}  // namespace
