#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/dos_error.h"
#include "tests/support/dos_calls.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using test_support::TestPc;
using test_support::error_of;
using test_support::find_all;

// Small chunks: reads that end inside a file are exercised too.
std::string read_all(Dos& dos, const std::string& path) { return test_support::read_all(dos, path, 7); }

TEST(PcDos, NamesAreFoundRegardlessOfCaseAndShownInUpperCase) {
  TestPc t(test_support::basic_profile());
  t.dir.file("c/Readme", "hello");
  t.dir.file("c/kelv/Gantrex.exe", "x");
  t.dir.file("c/a long name.txt", "hidden");
  Dos& dos = t.dos();
  EXPECT_EQ(read_all(dos, "c:\\README"), "hello");
  EXPECT_EQ(read_all(dos, "readme"), "hello");
  // A host name that does not fit 8.3 is left out of the listing, and the root has no dot entries,
  // while the subfolder below shows both.
  EXPECT_EQ(find_all(dos, "C:\\*.*", file_attr::directory), (std::vector<std::string>{"KELV", "README"}));
  EXPECT_EQ(find_all(dos, "C:\\KELV\\*.*", file_attr::directory), (std::vector<std::string>{".", "..", "GANTREX.EXE"}));
  EXPECT_EQ(find_all(dos, "C:\\*.*", 0), (std::vector<std::string>{"README"}));  // directories only when asked for
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\A LONG NAME.TXT"); }), dos_code::file_not_found);
}

TEST(PcDos, DirectoriesPerDriveAndTheirErrors) {
  TestPc t(test_support::basic_profile());
  t.dir.folder("c/dos/util");
  Dos& dos = t.dos();
  // Drives count from 0, so A: is 0 and C: is 2.
  EXPECT_EQ(dos.current_drive(), 2);
  dos.change_directory("\\DOS");
  dos.change_directory("util");
  EXPECT_EQ(dos.current_directory(2), "DOS\\UTIL");
  dos.change_directory("..");
  EXPECT_EQ(dos.current_directory(2), "DOS");
  EXPECT_EQ(error_of([&] { dos.change_directory("\\NOWHERE"); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.select_drive(7); }), dos_code::invalid_drive);
  dos.make_directory("C:\\KELV");
  EXPECT_TRUE(std::filesystem::is_directory(t.dir.path() / "c" / "KELV"));
  // A folder that exists already, in whatever case, is access denied; a missing parent is path not
  // found.
  EXPECT_EQ(error_of([&] { dos.make_directory("C:\\kelv"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.make_directory("C:\\NO\\SUCH"); }), dos_code::path_not_found);
}

TEST(PcDos, FilesAreCreatedReadWrittenStampedAndDeleted) {
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  int h = dos.create("C:\\new.txt", file_attr::normal);
  const std::string text = "line one\r\nline two\r\n";
  EXPECT_EQ(dos.write(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), text.size());
  const DosStamp stamp{static_cast<uint16_t>((10 << 9) | (5 << 5) | 17), static_cast<uint16_t>((13 << 11) | (45 << 5) | 10)};
  dos.set_file_stamp(h, stamp);
  dos.close(h);
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c" / "NEW.TXT"), text);
  h = dos.open("C:\\NEW.TXT", {});
  EXPECT_EQ(dos.file_stamp(h), stamp);
  EXPECT_EQ(dos.seek(h, 0, SeekFrom::end), text.size());
  // A reading handle keeps the stamp of its open, as DOS keeps it with the handle, and
  // takes the one set through it.
  const DosStamp later{stamp.date, static_cast<uint16_t>(stamp.time + (1 << 11))};
  const int writer = dos.open("C:\\NEW.TXT", OpenMode{Access::read_write, Sharing::deny_none, false});
  dos.set_file_stamp(writer, later);
  EXPECT_EQ(dos.file_stamp(writer), later);
  EXPECT_EQ(dos.file_stamp(h), stamp);
  dos.close(writer);
  const DosStamp set{stamp.date, static_cast<uint16_t>(stamp.time + (2 << 11))};
  dos.set_file_stamp(h, set);
  EXPECT_EQ(dos.file_stamp(h), set);
  dos.close(h);
  h = dos.create("C:\\NEW.TXT", file_attr::normal);  // truncates
  dos.close(h);
  EXPECT_EQ(std::filesystem::file_size(t.dir.path() / "c" / "NEW.TXT"), 0u);
  dos.delete_file("c:\\new.txt");
  EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "c" / "NEW.TXT"));
  EXPECT_EQ(error_of([&] { dos.close(h); }), dos_code::invalid_handle);
}

TEST(PcDos, ReadOnlyHiddenAndSystemAttributes) {
  TestPc t(test_support::basic_profile());
  // The host's missing write permission is what DOS sees as the read-only attribute.
  auto ro = t.dir.file("c/LOCKED.TXT", "keep");
  ::chmod(ro.c_str(), 0444);
  t.dir.file("c/IO.SYS", "");
  Dos& dos = t.dos();
  EXPECT_EQ(dos.file_attributes("C:\\LOCKED.TXT") & file_attr::read_only, file_attr::read_only);
  EXPECT_EQ(error_of([&] { dos.create("C:\\LOCKED.TXT", 0); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.open("C:\\LOCKED.TXT", {Access::write}); }), dos_code::access_denied);
  dos.set_file_attributes("C:\\IO.SYS", file_attr::hidden | file_attr::system | file_attr::read_only);
  EXPECT_EQ(find_all(dos, "C:\\IO.SYS", 0), std::vector<std::string>{});
  // Hidden and system entries turn up only when asked for, but read-only holds nothing back: the
  // file has that attribute too and is found without naming it.
  EXPECT_EQ(find_all(dos, "C:\\IO.SYS", file_attr::hidden | file_attr::system), std::vector<std::string>{"IO.SYS"});
}

TEST(PcDos, ProfileFreeSpaceIsExactAndWritesUseItUp) {
  TestPc t("diskette A: a\ndrive C: c free=10\nstart C:\\\n");
  Dos& dos = t.dos();
  DiskFree f = dos.free_space(2);
  // Widening the first factor makes the whole product run in 64 bits. The profile's 10 bytes must
  // come out exactly, not rounded to a usual cluster size.
  EXPECT_EQ(uint64_t{f.available_clusters} * f.sectors_per_cluster * f.bytes_per_sector, 10u);
  int h = dos.create("C:\\BIG", 0);
  const std::string data(16, 'x');
  // Asked for 16 bytes with 10 free, the write stores 10 and reports that count instead of an
  // error.
  EXPECT_EQ(dos.write(h, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size())), 10u);  // short: disk full
  dos.close(h);
  EXPECT_EQ(dos.free_space(2).available_clusters, 0u);
}

TEST(PcDos, EnvironmentBlockHoldsTheProfileVariables) {
  TestPc t(test_support::basic_profile());
  auto block = t.dos().environment_block();
  // Each variable ends with a zero byte and one more ends the block. They are appended as
  // characters because a string made from a literal stops at its first zero.
  const std::string expected_block = std::string("COMSPEC=Z:\\COMMAND.COM") + '\0' + '\0';
  EXPECT_EQ(std::string(block.begin(), block.end()), expected_block);
}

// Device faults reach the program's handler inside the failing call.
struct FaultCase {
  const char* profile;
  bool writing;
  // The code the handler gets in DI. When it answers fail, the call returns 0x13 plus this code,
  // so 0x02 comes back as 0x15 and 0x0C as 0x1F.
  uint8_t code;
};

TEST(PcDos, DeviceFaultsCallTheCriticalHandler) {
  const FaultCase cases[] = {
      {"diskette A: a\ninserted A: none\ndrive C: c\n", false, 0x02},
      {"diskette A: a unreadable\ndrive C: c\n", false, 0x0C},
      {"diskette A: a write-protected\ndrive C: c\n", true, 0x00},
  };
  for (const auto& c : cases) {
    TestPc t(c.profile);
    std::vector<CriticalErrorInfo> seen;
    t.pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
      seen.push_back(info);
      return CriticalAnswer::fail;
    });
    FindState st;
    uint16_t err = error_of([&] {
      if (c.writing) t.dos().create("A:\\NEW", 0);
      else t.dos().find_first("A:\\*.*", 0, st);
    });
    EXPECT_EQ(err, 0x13 + c.code) << c.profile;
    // One entry only: after the answer fail the operation is not tried again.
    ASSERT_EQ(seen.size(), 1u) << c.profile;
    EXPECT_EQ(seen[0].di, c.code);
    EXPECT_EQ(seen[0].al, 0);
    // Bit 0 of AH tells a write from a read; AL above is the drive, 0 for A:.
    EXPECT_EQ(seen[0].ah & 0x01, c.writing ? 1 : 0);
  }
}

TEST(PcDos, RetryAfterTheDisketteIsPutInSucceeds) {
  TestPc t("diskette A: a\ninserted A: none\ndrive C: c\n");
  t.dir.file("a/INSTALL.EXE", "x");
  int calls = 0;
  t.pc->machine().set_critical_handler([&](const CriticalErrorInfo&) {
    ++calls;
    // Changes the drive from inside the failing call, so the retry finds the diskette and
    // find_first returns as if nothing had happened. A second call of the handler would mean that
    // the retry had failed too.
    t.pc->drives().find(0)->next_diskette();  // the user puts the diskette in
    return CriticalAnswer::retry;
  });
  FindState st;
  EXPECT_EQ(t.dos().find_first("A:\\INSTALL.EXE", 0, st).name, "INSTALL.EXE");
  EXPECT_EQ(calls, 1);
}

TEST(PcDos, DisketteSwapChangesTheMediumAndResetsTheDirectory) {
  TestPc t("diskette A: one\ndiskette A: two\ndrive C: c\nstart A:\\\n");
  t.dir.file("one/SUB/DISK1", "");
  t.dir.file("two/DISK2", "");
  Dos& dos = t.dos();
  dos.change_directory("\\SUB");
  t.pc->drives().next_diskette_all();
  // SUB exists only on the first diskette, so the current directory has to fall back to the root
  // when the medium changes.
  EXPECT_EQ(dos.current_directory(0), "");
  EXPECT_EQ(find_all(dos, "A:\\*.*", 0), std::vector<std::string>{"DISK2"});
  t.pc->drives().next_diskette_all();  // after the last comes the first
  // Back on the first diskette the root is listed, not SUB: the earlier directory does not return
  // with its medium.
  EXPECT_EQ(find_all(dos, "A:\\*.*", file_attr::directory), std::vector<std::string>{"SUB"});
}

}  // namespace

namespace {

// Entering what a listing found reads the remembered host name; a folder changed on the
// host since its listing is read again, so what changed is found all the same.
TEST(PcDos, FoldersListedAreEnteredAndHostChangesSinceAreSeen) {
  TestPc t(test_support::basic_profile());
  for (const char* d : {"c/wide/m\xC3\xBAsica", "c/wide/Mixed", "c/wide/lower"}) t.dir.folder(d);
  Dos& dos = t.dos();
  EXPECT_EQ(find_all(dos, "C:\\WIDE\\*.*", file_attr::directory),
            (std::vector<std::string>{".", "..", "LOWER", "MIXED", "M\xA3SICA"}));
  dos.change_directory("C:\\WIDE");
  for (const char* d : {"M\xA3SICA", "MIXED", "LOWER"}) {
    dos.change_directory(d);
    dos.change_directory("..");
  }
  // Host names that differ only in case: the first in host order that is a DOS entry
  // counts, in the listing and in every lookup after it.
  t.dir.file("c/wide/Twin", "first");
  t.dir.file("c/wide/twin", "second");
  // A pipe is no DOS entry, so although Pipe comes before pipe in host order it is passed over,
  // and the plain file gets the name.
  ASSERT_EQ(::mkfifo((t.dir.path() / "c/wide/Pipe").c_str(), 0600), 0);
  t.dir.file("c/wide/pipe", "the file");
  EXPECT_EQ(find_all(dos, "C:\\WIDE\\*.*", 0), (std::vector<std::string>{"PIPE", "TWIN"}));
  EXPECT_EQ(read_all(dos, "TWIN"), "first");
  EXPECT_EQ(read_all(dos, "PIPE"), "the file");
  // The rename and the new folder change WIDE behind the back of DOS. The host name remembered for
  // LOWER must no longer be used, and both new names must be found without another listing.
  std::filesystem::rename(t.dir.path() / "c/wide/lower", t.dir.path() / "c/wide/renamed");
  t.dir.folder("c/wide/late");
  EXPECT_EQ(error_of([&] { dos.change_directory("LOWER"); }), dos_code::path_not_found);
  dos.change_directory("RENAMED");
  dos.change_directory("..\\LATE");
  EXPECT_EQ(dos.current_directory(2), "WIDE\\LATE");
}

// A process ended while a DOS program writes a new file (LHA's work file, a copy's
// work file) leaves no piece of it; files that were there, finished files and a work
// file already renamed into place stay.
TEST(PcDos, ANewFileStillOpenWhenTheProcessIsEndedIsRemoved) {
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  const auto c = t.dir.path() / "c";
  t.dir.file("c/OLD.TXT", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint8_t piece[] = {'p', 'i', 'e', 'c', 'e'};
    dos.write(dos.create("C:\\NEW.TXT", file_attr::normal), piece);
    dos.write(dos.create("C:\\OLD.TXT", file_attr::normal), piece);
    int done = dos.create("C:\\DONE.TXT", file_attr::normal);
    dos.write(done, piece);
    dos.close(done);
    dos.write(dos.create("C:\\MOVED.$$$", file_attr::normal), piece);
    dos.rename_file("C:\\MOVED.$$$", "C:\\MOVED.TXT");
    // A work file (made under a free name) closed on its way into place is a piece too.
    int work = dos.create_new("C:\\WORK.$$$", file_attr::normal);
    dos.write(work, piece);
    dos.close(work);
    ::raise(SIGTERM);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
  EXPECT_FALSE(std::filesystem::exists(c / "NEW.TXT"));
  EXPECT_EQ(test_support::read_host_file(c / "OLD.TXT"), "piece");
  EXPECT_EQ(test_support::read_host_file(c / "DONE.TXT"), "piece");
  EXPECT_EQ(test_support::read_host_file(c / "MOVED.TXT"), "piece");
  EXPECT_FALSE(std::filesystem::exists(c / "WORK.$$$"));
}

// kill -9 runs nothing: the next start removes the work files the killed PC made and
// had not yet renamed, but not a file that has taken such a name since, nor a work
// file already renamed into place, nor a file made by create and closed.
TEST(PcDos, TheNextStartRemovesTheWorkFilesOfAPcKilledOnTheWay) {
  test_support::TempDir records;
  test_support::ScopedTmpdir own_tmpdir(records.path());
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  const auto c = t.dir.path() / "c";
  t.dir.folder("c/SUB");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint8_t piece[] = {'p', 'i', 'e', 'c', 'e'};
    const int closed = dos.create_new("C:\\SUB\\CLOSED.$$$", file_attr::normal);
    dos.write(closed, piece);
    dos.close(closed);
    dos.write(dos.create_new("C:\\OPEN.$$$", file_attr::normal), piece);
    dos.close(dos.create_new("C:\\TAKEN.$$$", file_attr::normal));
    dos.close(dos.create_new("C:\\MOVED.$$$", file_attr::normal));
    dos.rename_file("C:\\MOVED.$$$", "C:\\MOVED.TXT");
    dos.close(dos.create("C:\\DONE.TXT", file_attr::normal));
    // Its entry is the record's last: the shorter record written at its close leaves the
    // entry whole past the record's length, where it must not count.
    dos.close(dos.create("C:\\ZDONE.TXT", file_attr::normal));
    ::raise(SIGKILL);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
  ASSERT_TRUE(std::filesystem::exists(c / "SUB" / "CLOSED.$$$"));
  ASSERT_TRUE(std::filesystem::exists(c / "OPEN.$$$"));
  t.dir.file("c/MINE", "the user's");
  std::filesystem::rename(c / "MINE", c / "TAKEN.$$$");
  t.restart();
  EXPECT_FALSE(std::filesystem::exists(c / "SUB" / "CLOSED.$$$"));
  EXPECT_FALSE(std::filesystem::exists(c / "OPEN.$$$"));
  EXPECT_EQ(test_support::read_host_file(c / "TAKEN.$$$"), "the user's");
  EXPECT_TRUE(std::filesystem::exists(c / "MOVED.TXT"));
  EXPECT_TRUE(std::filesystem::exists(c / "DONE.TXT"));
  EXPECT_TRUE(std::filesystem::exists(c / "ZDONE.TXT"));
  for (const auto& e : std::filesystem::directory_iterator(records.path()))
    EXPECT_EQ(e.path().filename().string().find("kelvo-made-"), std::string::npos) << e.path();
}

namespace {

// An environment variable set for a scope, then put back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) before_ = v;
    had_ = std::getenv(name) != nullptr;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, before_.c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string before_;
};

std::vector<std::string> records_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("kelvo-made-", 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace

// With TMPDIR unusable (missing, or a file) the record goes where drive Z:'s folder
// goes, the first usable place, and the next start finds it there. An empty record
// whose lock is free (a kill at its first write) goes at the next start; one a
// running PC holds stays.
TEST(PcDos, TheRecordFollowsZToAUsablePlaceAndAnEmptyRecordGoes) {
  test_support::TempDir places;
  places.file("a-file", "");
  places.folder("runtime");
  const auto runtime = places.path() / "runtime";
  for (const char* unusable : {"missing", "a-file"}) {
    SCOPED_TRACE(unusable);
    TestPc t(test_support::basic_profile());
    test_support::ScopedTmpdir own_tmpdir(places.path() / unusable);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.string());
    t.restart();  // a PC started with that TMPDIR
    const auto c = t.dir.path() / "c";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      t.dos().close(t.dos().create_new("C:\\WORK.$$$", file_attr::normal));
      ::raise(SIGKILL);
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(c / "WORK.$$$"));
    ASSERT_EQ(records_in(runtime).size(), 1u);
    t.restart();
    EXPECT_FALSE(std::filesystem::exists(c / "WORK.$$$"));
    EXPECT_EQ(records_in(runtime).size(), 0u);
  }
  test_support::TempDir records;
  test_support::ScopedTmpdir own_tmpdir(records.path());
  records.file("kelvo-made-EMPTY1", "");
  records.file("kelvo-made-HELD01", "");
  const int held = ::open((records.path() / "kelvo-made-HELD01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TestPc t(test_support::basic_profile());
  EXPECT_EQ(records_in(records.path()), (std::vector<std::string>{"kelvo-made-HELD01"}));
  ::close(held);
}

// A kill -9 at the very moment a new file gets its name, before create has returned,
// still leaves it known to the next start: the first work file of a run and a later one.
TEST(PcDos, TheNextStartRemovesAFileKilledAsItGotItsName) {
  for (const int kill_at : {0, 1}) {
    test_support::TempDir records;
    test_support::ScopedTmpdir own_tmpdir(records.path());
    TestPc t(test_support::basic_profile());
    auto& dos = t.dos();
    const auto c = t.dir.path() / "c";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int creates = 0;
      dos.before_host_change = [&](std::string_view call) {
        if (call == "create" && creates++ == kill_at) ::raise(SIGKILL);
      };
      dos.close(dos.create_new("C:\\FIRST.$$$", file_attr::normal));
      dos.close(dos.create_new("C:\\SECOND.$$$", file_attr::normal));
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
    const auto left = c / (kill_at == 0 ? "FIRST.$$$" : "SECOND.$$$");
    ASSERT_TRUE(std::filesystem::exists(left)) << kill_at;
    t.restart();
    EXPECT_FALSE(std::filesystem::exists(c / "FIRST.$$$")) << kill_at;
    EXPECT_FALSE(std::filesystem::exists(c / "SECOND.$$$")) << kill_at;
  }
}

// Create-new makes a file only where no entry holds the name, and the limits of a name.
TEST(PcDos, CreateNewMakesOnlyFreeNames) {
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  t.dir.file("c/TAKEN.TXT", "mine");
  t.dir.folder("c/FOLDER.TXT");
  struct Case {
    const char* path;
    uint16_t error;  // 0: made
  };
  const Case cases[] = {
      {"C:\\taken.txt", dos_code::file_exists},   {"C:\\FOLDER.TXT", dos_code::file_exists},
      {"C:\\FREE.TXT", 0},                       {"C:\\FREE.TXT", dos_code::file_exists},
      {"C:\\ABCDEFGH.IJK", 0},                   {"C:\\ABCDEFGHI.JK", dos_code::path_not_found},
      {"C:\\ABCDEFGH.IJKL", dos_code::path_not_found}, {"C:\\NO\\SUCH.TXT", dos_code::path_not_found},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { dos.close(dos.create_new(c.path, file_attr::normal)); }), c.error) << c.path;
  }
  EXPECT_EQ(read_all(dos, "C:\\TAKEN.TXT"), "mine");
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"ABCDEFGH.IJK", "FOLDER.TXT", "FREE.TXT", "TAKEN.TXT"}));
}

std::vector<std::string> host_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A file made without a name shows nowhere while it is written, takes its name whole
// in one step (never over an entry, and one another process made meanwhile stays
// as it is), and is gone, with its bytes free again, when it is closed unnamed.
TEST(PcDos, AnUnnamedFileShowsOnlyWhenNamedAndClosedUnnamedLeavesNothing) {
  TestPc t("diskette A: a\ndrive C: c free=100\nstart C:\\\n");
  Dos& dos = t.dos();
  const auto c = t.dir.path() / "c";
  t.dir.file("c/TAKEN.TXT", "mine");
  EXPECT_EQ(find_all(dos, "C:\\*.*"), std::vector<std::string>{"TAKEN.TXT"});  // the folder's index is known
  EXPECT_EQ(error_of([&] { dos.create_unnamed("C:\\taken.txt", file_attr::normal); }), dos_code::file_exists);
  EXPECT_EQ(error_of([&] { dos.create_unnamed("C:\\ABCDEFGHI.JK", file_attr::normal); }), dos_code::path_not_found);

  int h = dos.create_unnamed("C:\\NEW.TXT", file_attr::normal);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.write(h, bytes_of("whole")), 5u);
  dos.set_file_stamp(h, DosStamp{0x5A21, 0x6000});
  EXPECT_EQ(host_names(c), std::vector<std::string>{"TAKEN.TXT"});
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\NEW.TXT"); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.name_new_file(h, "C:\\TAKEN.TXT"); }), dos_code::access_denied);
  dos.name_new_file(h, "C:\\NEW.TXT");
  EXPECT_EQ(error_of([&] { dos.name_new_file(h, "C:\\AGAIN.TXT"); }), dos_code::access_denied);
  dos.close(h);
  EXPECT_EQ(read_all(dos, "C:\\NEW.TXT"), "whole");
  EXPECT_EQ(test_support::read_host_file(c / "NEW.TXT"), "whole");
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"NEW.TXT", "TAKEN.TXT"}));
  const int back = dos.open("C:\\NEW.TXT", OpenMode{Access::read, Sharing::deny_none, false});
  EXPECT_EQ(dos.file_stamp(back).date, 0x5A21);
  dos.close(back);
  EXPECT_EQ(dos.free_space(2).available_clusters, 95u);

  // Another process takes the name while the file is written: its file stays.
  h = dos.create_unnamed("C:\\RACE.TXT", file_attr::normal);
  EXPECT_EQ(dos.write(h, bytes_of("ours")), 4u);
  t.dir.file("c/race.txt", "theirs");
  EXPECT_EQ(error_of([&] { dos.name_new_file(h, "C:\\RACE.TXT"); }), dos_code::access_denied);
  dos.close(h);
  EXPECT_EQ(test_support::read_host_file(c / "race.txt"), "theirs");
  EXPECT_EQ(dos.free_space(2).available_clusters, 95u);
  // Or takes it after the PC's last look at the folder, before the file is made: the
  // name is refused all the same (at the make, or at the naming, which looks at the
  // folder first), and no second spelling of it is made beside theirs.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the folder's stamp moves
  t.dir.file("c/early.txt", "theirs");
  const uint16_t refused = error_of([&] {
    h = dos.create_unnamed("C:\\EARLY.TXT", file_attr::normal);
    try {
      dos.name_new_file(h, "C:\\EARLY.TXT");
    } catch (...) {
      dos.close(h);
      throw;
    }
    dos.close(h);
  });
  EXPECT_TRUE(refused == dos_code::file_exists || refused == dos_code::access_denied) << refused;
  EXPECT_EQ(test_support::read_host_file(c / "early.txt"), "theirs");
  std::filesystem::remove(c / "early.txt");
  // Where the PC's last look was a listing, not a change of its own, the make looks at
  // the folder itself: a name taken since is refused there (a copy then replaces it).
  EXPECT_EQ(find_all(dos, "C:\\*.*").size(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  t.dir.file("c/later.txt", "theirs");
  EXPECT_EQ(error_of([&] { dos.close(dos.create_unnamed("C:\\LATER.TXT", file_attr::normal)); }),
            dos_code::file_exists);
  std::filesystem::remove(c / "later.txt");

  // Closed unnamed: nothing is left, and what it held is free again.
  h = dos.create_unnamed("C:\\PIECE.TXT", file_attr::normal);
  EXPECT_EQ(dos.write(h, bytes_of("a piece")), 7u);
  EXPECT_EQ(dos.free_space(2).available_clusters, 88u);
  dos.close(h);
  EXPECT_EQ(dos.free_space(2).available_clusters, 95u);
  EXPECT_EQ(host_names(c), (std::vector<std::string>{"NEW.TXT", "TAKEN.TXT", "race.txt"}));

  // A name relative to the current directory is the one it names when it is given.
  t.dir.folder("c/SUB");
  h = dos.create_unnamed("SAME.TXT", file_attr::normal);
  dos.change_directory("SUB");
  dos.name_new_file(h, "SAME.TXT");
  dos.close(h);
  EXPECT_TRUE(std::filesystem::exists(c / "SUB" / "SAME.TXT"));
  EXPECT_FALSE(std::filesystem::exists(c / "SAME.TXT"));
}

// An unnamed file leaves nothing at a kill -9, with no record for the next start to
// read, and a named one stays whole.
TEST(PcDos, AKillLeavesNothingOfAnUnnamedFile) {
  test_support::TempDir records;
  test_support::ScopedTmpdir own_tmpdir(records.path());
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  const auto c = t.dir.path() / "c";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int done = dos.create_unnamed("C:\\DONE.TXT", file_attr::normal);
    dos.write(done, bytes_of("done"));
    dos.name_new_file(done, "C:\\DONE.TXT");
    dos.close(done);
    const int piece = dos.create_unnamed("C:\\PIECE.TXT", file_attr::normal);
    dos.write(piece, bytes_of("piece"));
    ::raise(SIGKILL);
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
  EXPECT_EQ(host_names(c), std::vector<std::string>{"DONE.TXT"});
  EXPECT_EQ(test_support::read_host_file(c / "DONE.TXT"), "done");
  for (const auto& name : host_names(records.path())) EXPECT_EQ(name.find("kelvo-made-"), std::string::npos) << name;
  t.restart();
  EXPECT_EQ(host_names(c), std::vector<std::string>{"DONE.TXT"});
}

// Makes linkat refuse a descriptor as a kernel before 6.10 refuses it to a process
// without CAP_DAC_READ_SEARCH (ENOENT); other calls go through.
bool refuse_linking_by_descriptor() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Where the kernel will not name a file by its descriptor, /proc/self/fd does: new
// files still come whole under their names, and a taken name is still refused.
TEST(PcDos, UnnamedFilesAreNamedThroughProcWhereTheDescriptorIsRefused) {
  TestPc t(test_support::basic_profile());
  Dos& dos = t.dos();
  const auto c = t.dir.path() / "c";
  t.dir.file("c/TAKEN.TXT", "mine");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!refuse_linking_by_descriptor()) ::_exit(2);
    // The refusal is in place: a descriptor's own naming fails as on an older kernel.
    const int probe = ::open(c.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0 || ::linkat(probe, "", AT_FDCWD, (c / "PROBE").c_str(), AT_EMPTY_PATH) == 0 || errno != ENOENT)
      ::_exit(3);
    ::close(probe);
    for (const char* name : {"C:\\FIRST.TXT", "C:\\SECOND.TXT"}) {
      const int h = dos.create_unnamed(name, file_attr::normal);
      if (h < 0) ::_exit(4);
      dos.write(h, bytes_of(name));
      dos.name_new_file(h, name);
      dos.close(h);
    }
    const int h = dos.create_unnamed("C:\\RACE.TXT", file_attr::normal);
    t.dir.file("c/RACE.TXT", "theirs");
    if (error_of([&] { dos.name_new_file(h, "C:\\RACE.TXT"); }) != dos_code::access_denied) ::_exit(5);
    dos.close(h);
    dos.close(dos.create("C:\\MADE.TXT", file_attr::normal));  // a new file made by its name is named so too
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with " << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(host_names(c), (std::vector<std::string>{"FIRST.TXT", "MADE.TXT", "RACE.TXT", "SECOND.TXT", "TAKEN.TXT"}));
  EXPECT_EQ(test_support::read_host_file(c / "FIRST.TXT"), "C:\\FIRST.TXT");
  EXPECT_EQ(test_support::read_host_file(c / "SECOND.TXT"), "C:\\SECOND.TXT");
  EXPECT_EQ(test_support::read_host_file(c / "RACE.TXT"), "theirs");
}

// copy_data moves what a read and a write would, through the kernel between host
// files of a drive without a free-space figure (in pieces of the buffer's size), and
// through the buffer where the drive counts its space: a full disk stores fewer.
TEST(PcDos, CopyDataMovesWhatAReadAndAWriteWould) {
  TestPc t("diskette A: a\ndrive C: c\ndrive D: d free=3000\nstart C:\\\n");
  Dos& dos = t.dos();
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
  t.dir.file("a/SOURCE.BIN", data);
  for (const char* drive : {"C", "D"}) {
    const std::string dest = std::string(drive) + ":\\COPY.BIN";
    const int in = dos.open("A:\\SOURCE.BIN", OpenMode{Access::read, Sharing::deny_write, false});
    const int out = dos.create(dest, file_attr::normal);
    std::vector<uint8_t> buffer(2048);
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    for (std::size_t n, written; (n = dos.copy_data(in, out, buffer, written)) > 0;) steps.emplace_back(n, written);
    dos.close(out);
    dos.close(in);
    using Steps = std::vector<std::pair<std::size_t, std::size_t>>;
    if (drive[0] == 'C') {
      EXPECT_EQ(steps, (Steps{{2048, 2048}, {2048, 2048}, {904, 904}}));
      EXPECT_EQ(read_all(dos, dest), data);
    } else {
      EXPECT_EQ(steps, (Steps{{2048, 2048}, {2048, 952}, {904, 0}}));
      EXPECT_EQ(read_all(dos, dest), data.substr(0, 3000));
    }
  }
}

// Handles are numbered from 5 up, the lowest free first; a closed handle's number is
// free again and no longer names a file; the 251st open file is refused.
TEST(PcDos, HandlesAreTheLowestFreeNumbersUpToTwoHundredAndFifty) {
  TestPc t("drive C: c\nstart C:\\\n");
  t.dir.file("c/ONE.TXT", "one");
  Dos& dos = t.dos();
  const OpenMode reading{Access::read, Sharing::deny_write, false};
  std::vector<int> handles;
  for (int i = 0; i < 250; ++i) handles.push_back(dos.open("ONE.TXT", reading));
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 254);
  EXPECT_EQ(error_of([&] { dos.open("ONE.TXT", reading); }), dos_code::too_many_open_files);
  dos.close(handles[10]);
  EXPECT_EQ(error_of([&] { dos.close(handles[10]); }), dos_code::invalid_handle);
  EXPECT_EQ(dos.open("ONE.TXT", reading), handles[10]);
  for (int h : handles) dos.close(h);
  for (int never : {-1, 4, 255, 300}) EXPECT_EQ(error_of([&] { dos.close(never); }), dos_code::invalid_handle);
  EXPECT_EQ(read_all(dos, "ONE.TXT"), "one");
}

// An open that follows a find-first of the same name opens what the name holds at the
// open: a file another process put there meanwhile, nothing where it went, the
// diskette in the drive now, and a drive left empty meets the critical-error handler.
TEST(PcDos, AnOpenAfterFindingTheFileOpensWhatTheNameHoldsThen) {
  TestPc t("diskette A: one\ndiskette A: two\ndrive C: c\nstart C:\\\n");
  t.dir.file("one/FILE.TXT", "first diskette");
  t.dir.file("two/FILE.TXT", "second diskette");
  t.dir.file("c/Kept.txt", "old");
  Dos& dos = t.dos();
  int critical = 0;
  t.pc->machine().set_critical_handler([&](const CriticalErrorInfo&) {
    ++critical;
    return CriticalAnswer::fail;
  });
  const OpenMode reading{Access::read, Sharing::deny_write, false};
  const auto found_then = [&](const std::string& path, const std::function<void()>& meanwhile) {
    FindState st;
    dos.find_first(path, 0, st);
    meanwhile();
    const int h = dos.open(path, reading);
    std::string text(64, '\0');
    text.resize(dos.read(h, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size())));
    dos.close(h);
    return text;
  };
  EXPECT_EQ(found_then("C:\\KEPT.TXT", [] {}), "old");
  EXPECT_EQ(found_then("C:\\KEPT.TXT", [&] {
              std::filesystem::remove(t.dir.path() / "c/Kept.txt");
              t.dir.file("c/Kept.txt", "new");
            }),
            "new");
  EXPECT_EQ(error_of([&] {
              found_then("C:\\KEPT.TXT", [&] { std::filesystem::remove(t.dir.path() / "c/Kept.txt"); });
            }),
            dos_code::file_not_found);
  EXPECT_EQ(found_then("A:\\FILE.TXT", [&] { t.pc->drives().next_diskette_all(); }), "second diskette");
  EXPECT_EQ(critical, 0);
  EXPECT_EQ(error_of([&] {
              found_then("A:\\FILE.TXT", [&] { t.pc->drives().find(0)->insert_diskette(std::nullopt); });
            }),
            dos_code::critical_base + 0x02);
  EXPECT_EQ(critical, 1);
}

// Replacing puts one file in another's place in one host rename, with what a delete
// of the old file would refuse refused, and the old file's bytes free again.
TEST(PcDos, ReplaceFileTakesAnOldFilesPlaceOrChangesNothing) {
  TestPc t("diskette A: a\ndrive C: c free=1000\ndrive D: d\nstart C:\\\n");
  Dos& dos = t.dos();
  t.dir.file("c/NEW", "new");
  t.dir.file("c/OLD", "the old one");
  t.dir.file("c/LOCKED", "read-only");
  t.dir.folder("c/DIR");
  t.dir.file("d/OTHER", "other drive");
  dos.set_file_attributes("C:\\LOCKED", file_attr::read_only);
  struct Case {
    const char* from;
    const char* to;
    uint16_t error;
  };
  const Case refused[] = {
      {"C:\\NONE", "C:\\OLD", dos_code::file_not_found}, {"C:\\NEW", "C:\\NONE", dos_code::file_not_found},
      {"C:\\NEW", "C:\\LOCKED", dos_code::access_denied}, {"C:\\NEW", "C:\\DIR", dos_code::access_denied},
      {"C:\\DIR", "C:\\OLD", dos_code::access_denied},    {"D:\\OTHER", "C:\\OLD", dos_code::access_denied},
      {"C:\\NEW", "C:\\new", dos_code::access_denied},
  };
  for (const Case& c : refused) EXPECT_EQ(error_of([&] { dos.replace_file(c.from, c.to); }), c.error) << c.from << " " << c.to;
  EXPECT_EQ(read_all(dos, "C:\\NEW"), "new");
  EXPECT_EQ(read_all(dos, "C:\\OLD"), "the old one");
  EXPECT_EQ(read_all(dos, "C:\\LOCKED"), "read-only");
  const auto free_bytes = [&] {
    const DiskFree f = dos.free_space(2);
    return f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector;
  };
  const uint32_t before = free_bytes();
  // The new file committed first, as a program does before it replaces.
  const int h = dos.open("C:\\NEW", {Access::read_write, Sharing::compatibility, false});
  dos.commit(h);
  dos.close(h);
  dos.replace_file("C:\\NEW", "C:\\OLD");
  EXPECT_EQ(read_all(dos, "C:\\OLD"), "new");
  EXPECT_EQ(error_of([&] { dos.open("C:\\NEW", {}); }), dos_code::file_not_found);
  EXPECT_EQ(free_bytes(), before + 11);
  EXPECT_EQ(error_of([&] { dos.commit(200); }), dos_code::invalid_handle);
}

}  // namespace

namespace {

bool exists_for_dos(Dos& dos, const std::string& path) {
  return error_of([&] { dos.file_attributes(path); }) == 0;
}

// The PC answers the names of a folder it changes from what it knows, and what it
// knows stays what the host holds: its own creates, renames, deletes and folders, a
// spelling in another case that comes to light, and then a change by another process.
TEST(PcDos, TheFolderIndexFollowsThePcsChangesAndSeesAnotherProcesss) {
  TestPc t(test_support::basic_profile());
  const auto work = t.dir.folder("c/work");
  t.dir.file("c/work/Old.txt", "old");
  t.dir.file("c/work/Twin", "first");
  t.dir.file("c/work/twin", "second");
  Dos& dos = t.dos();
  dos.change_directory("C:\\WORK");
  EXPECT_EQ(find_all(dos, "*.*", 0), (std::vector<std::string>{"OLD.TXT", "TWIN"}));
  dos.close(dos.create("NEW.TXT", file_attr::normal));
  EXPECT_TRUE(exists_for_dos(dos, "NEW.TXT"));
  dos.rename_file("NEW.TXT", "MOVED.TXT");
  dos.rename_file("OLD.TXT", "OLDER.TXT");
  EXPECT_FALSE(exists_for_dos(dos, "NEW.TXT"));
  EXPECT_FALSE(exists_for_dos(dos, "OLD.TXT"));
  EXPECT_EQ(read_all(dos, "OLDER.TXT"), "old");
  // A work file made only-new takes an old file's place in one step, in its own
  // folder and in another.
  const auto replaced_by_work_file = [&](const std::string& target, const std::string& text) {
    const int w = dos.create_new("WORK.$$$", file_attr::normal);
    EXPECT_EQ(error_of([&] { dos.create_new("WORK.$$$", file_attr::normal); }), dos_code::file_exists);
    dos.write(w, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    dos.close(w);
    dos.replace_file("WORK.$$$", target);
    EXPECT_FALSE(exists_for_dos(dos, "WORK.$$$")) << target;
    EXPECT_EQ(read_all(dos, target), text);
  };
  replaced_by_work_file("OLDER.TXT", "old");
  dos.delete_file("MOVED.TXT");
  EXPECT_FALSE(exists_for_dos(dos, "MOVED.TXT"));
  EXPECT_EQ(read_all(dos, "TWIN"), "first");
  dos.delete_file("TWIN");
  EXPECT_EQ(read_all(dos, "TWIN"), "second");  // the other spelling is the name now
  dos.make_directory("SUB");
  dos.close(dos.create("SUB\\IN.TXT", file_attr::normal));
  EXPECT_TRUE(exists_for_dos(dos, "SUB\\IN.TXT"));
  replaced_by_work_file("SUB\\IN.TXT", "in");
  dos.delete_file("SUB\\IN.TXT");
  dos.remove_directory("SUB");
  EXPECT_EQ(error_of([&] { dos.change_directory("SUB"); }), dos_code::path_not_found);
  std::vector<std::string> host;
  for (const auto& e : std::filesystem::directory_iterator(work)) host.push_back(e.path().filename().string());
  std::sort(host.begin(), host.end());
  EXPECT_EQ(host, (std::vector<std::string>{"OLDER.TXT", "twin"}));
  // Another process, once the clock has moved on from the PC's last change: a name in
  // lower case is found only by reading the folder, which the moved stamp asks for.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  t.dir.file("c/work/late.txt", "late");
  std::filesystem::remove(work / "OLDER.TXT");
  EXPECT_EQ(read_all(dos, "LATE.TXT"), "late");
  EXPECT_FALSE(exists_for_dos(dos, "OLDER.TXT"));
  dos.close(dos.create("LATE.TXT", file_attr::normal));  // replaces it, as DOS creates do
  EXPECT_EQ(test_support::read_host_file(work / "late.txt"), "");
}

// The folders of the current directory stay open as DOS keeps its current directory:
// renamed on the host, the folder is still the current one; removed, DOS calls fail
// cleanly; moved out of the drive, nothing is written there. The PC's own rename of a
// folder above sends the next lookups to the path.
TEST(PcDos, TheCurrentFolderIsKeptOpenAndWritesStayBeneathTheRoot) {
  TestPc t(test_support::basic_profile());
  const auto c = t.dir.path() / "c";
  t.dir.file("c/a/b/IN.TXT", "in");
  const auto outside = t.dir.folder("outside");
  Dos& dos = t.dos();
  dos.change_directory("C:\\A\\B");
  std::filesystem::rename(c / "a", c / "z");
  EXPECT_EQ(read_all(dos, "IN.TXT"), "in");
  dos.close(dos.create("NEW.TXT", file_attr::normal));
  EXPECT_TRUE(std::filesystem::exists(c / "z/b/NEW.TXT"));
  std::filesystem::rename(c / "z", outside / "z");
  EXPECT_EQ(error_of([&] { dos.close(dos.create("OUT.TXT", file_attr::normal)); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.make_directory("OUT"); }), dos_code::path_not_found);
  EXPECT_FALSE(std::filesystem::exists(outside / "z/b/OUT.TXT"));
  EXPECT_FALSE(std::filesystem::exists(outside / "z/b/OUT"));
  EXPECT_EQ(dos.current_directory(2), "A\\B");
  // Removed on the host, folder and parent: calls fail, and a new folder of the same
  // path is found by changing to it.
  t.dir.file("c/p/q/X.TXT", "x");
  dos.change_directory("C:\\P\\Q");
  std::filesystem::remove_all(c / "p");
  EXPECT_EQ(find_all(dos, "*.*", 0), std::vector<std::string>{});
  EXPECT_NE(error_of([&] { dos.close(dos.create("Y.TXT", file_attr::normal)); }), 0);
  t.dir.file("c/p/q/X.TXT", "again");
  dos.change_directory("C:\\P\\Q");
  EXPECT_EQ(read_all(dos, "X.TXT"), "again");
  // The PC renames a folder above the current one: DOS's path no longer leads there.
  dos.rename_file("C:\\P", "C:\\R");
  EXPECT_EQ(error_of([&] { read_all(dos, "X.TXT"); }), dos_code::path_not_found);
  dos.change_directory("C:\\R\\Q");
  EXPECT_EQ(read_all(dos, "X.TXT"), "again");
}

}  // namespace

namespace {

// Stepping up to the folder above is no look at it: when another process removed it
// (and made a new one of the same path) meanwhile, the next path that starts there,
// whatever it is, goes to the folder that path names now.
TEST(PcDos, AFolderSteppedUpToThatAnotherProcessRemovedIsLookedUpByPath) {
  struct Case {
    const char* what;
    std::function<void(Dos&)> use;
  };
  const Case cases[] = {
      {"a file read", [](Dos& dos) { EXPECT_EQ(read_all(dos, "X.TXT"), "again"); }},
      {"a listing", [](Dos& dos) { EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", "..", "NEW", "X.TXT"})); }},
      {"a subfolder entered", [](Dos& dos) {
         dos.change_directory("NEW");
         EXPECT_EQ(read_all(dos, "IN.TXT"), "in");
       }},
      {"a file made", [](Dos& dos) { dos.close(dos.create("MADE.TXT", file_attr::normal)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestPc t(test_support::basic_profile());
    const auto c = t.dir.path() / "c";
    t.dir.file("c/p/q/OLD.TXT", "old");
    Dos& dos = t.dos();
    dos.change_directory("C:\\P\\Q");
    EXPECT_EQ(read_all(dos, "OLD.TXT"), "old");
    std::filesystem::remove_all(c / "p");
    t.dir.file("c/p/X.TXT", "again");
    t.dir.file("c/p/new/IN.TXT", "in");
    for (bool before : {true, false}) {
      // Removed before the step up, or after it.
      if (!before) {
        dos.change_directory("C:\\P\\NEW");
        std::filesystem::remove_all(c / "p");
        t.dir.file("c/p/X.TXT", "again");
        t.dir.file("c/p/new/IN.TXT", "in");
      }
      dos.change_directory("..");
      EXPECT_EQ(dos.current_directory(2), "P");
      k.use(dos);
      if (std::string(k.what) == "a file made") {
        EXPECT_TRUE(std::filesystem::exists(c / "p/MADE.TXT"));
      }
    }
  }
}

// A folder beside the current one that paths lead into again and again (an archive's
// members) is looked up once while the folder above it is unchanged; renamed by the PC
// or replaced by another process, the next path goes to the folder the name now names.
TEST(PcDos, AFolderReachedAgainIsTheOneItsNameNamesNow) {
  TestPc t(test_support::basic_profile());
  const auto c = t.dir.path() / "c";
  t.dir.file("c/out/A.TXT", "first");
  Dos& dos = t.dos();
  EXPECT_EQ(read_all(dos, "C:\\OUT\\A.TXT"), "first");
  dos.close(dos.create("C:\\OUT\\B.TXT", file_attr::normal));
  EXPECT_TRUE(std::filesystem::exists(c / "out/B.TXT"));
  dos.rename_file("C:\\OUT", "C:\\OLD");
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\OUT\\A.TXT"); }), dos_code::path_not_found);
  dos.rename_file("C:\\OLD", "C:\\OUT");
  EXPECT_EQ(read_all(dos, "C:\\OUT\\A.TXT"), "first");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock tick of the PC's rename
  std::filesystem::rename(c / "OUT", c / "gone");
  t.dir.file("c/OUT/A.TXT", "second");
  EXPECT_EQ(read_all(dos, "C:\\OUT\\A.TXT"), "second");
  dos.close(dos.create("C:\\OUT\\C.TXT", file_attr::normal));
  EXPECT_TRUE(std::filesystem::exists(c / "OUT/C.TXT"));
  EXPECT_FALSE(std::filesystem::exists(c / "gone/C.TXT"));
}

}  // namespace

namespace {

// A subfolder the current folder's listing found is entered by one open beneath the
// current folder: when another process has put something else under its name meanwhile,
// the change goes where the name leads now, and never out of the drive.
TEST(PcDos, AListedSubfolderChangedByAnotherProcessIsEnteredAsItStandsNow) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& c)> change;
    const char* reached;  // the file read in the folder entered, or nothing: the change fails
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, "old"},
      {"a new folder", [](const fs::path& c) { fs::rename(c / "P/SUB", c / "P/OLD"), fs::create_directory(c / "P/SUB"),
                                                  std::ofstream(c / "P/SUB/A.TXT") << "new"; }, "new"},
      {"a link inside", [](const fs::path& c) { fs::rename(c / "P/SUB", c / "P/OLD"), fs::create_directory_symlink("OLD", c / "P/SUB"); }, "old"},
      {"a link out", [](const fs::path& c) { fs::rename(c / "P/SUB", c / "P/OLD"), fs::create_directory_symlink("../../outside", c / "P/SUB"); }, nullptr},
      {"a file", [](const fs::path& c) { fs::rename(c / "P/SUB", c / "P/OLD"), std::ofstream(c / "P/SUB") << "file"; }, nullptr},
      {"gone", [](const fs::path& c) { fs::rename(c / "P/SUB", c / "P/OLD"); }, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestPc t(test_support::basic_profile());
    t.dir.file("c/P/SUB/A.TXT", "old");
    t.dir.file("outside/A.TXT", "outside");
    Dos& dos = t.dos();
    dos.change_directory("C:\\P");
    EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", "..", "SUB"}));
    k.change(t.dir.path() / "c");
    if (k.reached) {
      dos.change_directory("SUB");
      EXPECT_EQ(dos.current_directory(2), "P\\SUB");
      EXPECT_EQ(read_all(dos, "A.TXT"), k.reached);
      EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", "..", "A.TXT"}));
      dos.change_directory("..");
      EXPECT_EQ(dos.current_directory(2), "P");
    } else {
      EXPECT_EQ(error_of([&] { dos.change_directory("SUB"); }), dos_code::path_not_found);
      EXPECT_EQ(dos.current_directory(2), "P");
    }
    EXPECT_EQ(find_all(dos, "SUB\\*.*").empty(), k.reached == nullptr);
  }
}

}  // namespace
