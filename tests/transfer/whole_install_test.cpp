// Whole installations from the sample diskettes, driven by what the screen asks, that
// end wherever a full disk or a damaged archive ends them. Whatever the ending, every
// file on C: is the one it was before or the complete new one, no work file is left,
// and the congratulations come only with GANTREX.EXE in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <algorithm>
#include <csignal>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/flow/abort.h"
#include "install/program.h"
#include "platform/dos_error.h"
#include "platform/pc/fat/fat_volume.h"
#include "tests/support/fat_images.h"
#include "tests/support/lzh_writer.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace keys = platform::console::keys;
using Files = std::map<std::string, std::string>;  // path below c/ -> bytes

// A big TESSELOR.EXE, as the real one is, so that a target with just enough room for
// the space check fills up part of the way through.
constexpr std::size_t tesselor_bytes = 1700000;

const char* const autoexec = "@echo off\r\n\r\npath c:\\dos\r\n";
const char* const config_sys = "files=10\r\n";

// The sample diskettes and C:, each a folder or an image that mtools and dosfstools
// make (C: a 32 MB FAT16 volume, bare or behind a partition table, or a 48 MB FAT32
// volume, bare or a logical drive in an extended partition).
enum class Media { folders, diskette_images, c_image, c_image_with_mbr, c_fat32, c_fat32_logical };

bool c_is_image(Media media) { return media != Media::folders && media != Media::diskette_images; }

test_support::Disk c_disk(Media media) {
  return media == Media::c_image_with_mbr ? test_support::Disk::primary
         : media == Media::c_fat32_logical ? test_support::Disk::logical
                                           : test_support::Disk::bare;
}

struct Machine {
  explicit Machine(const std::string& c_options, std::size_t tesselor_size = tesselor_bytes) : t(profile(c_options)) {
    copy_diskettes(t.dir.path());
    t.dir.file("disk1/TESSELOR.EXE", std::string(tesselor_size, 't'));
    fill_c(t.dir.path() / "c");
  }
  // The sample diskettes as they are (their TESSELOR.EXE fits a diskette).
  // root_free: C: a FAT16 image whose 16-entry root has that many entries free.
  explicit Machine(Media media, int root_free = -1)
      : media_(media),
        t(profile(media), nullptr, [media, root_free](const fs::path& dir) { prepare(media, dir, root_free); }) {
    if (media != Media::diskette_images) copy_diskettes(t.dir.path());
    if (media == Media::folders || media == Media::diskette_images) fill_c(t.dir.path() / "c");
  }
  static void copy_diskettes(const fs::path& dir) {
    int n = 1;
    for (const char* disk : {"install", "system", "support1", "support2"})
      fs::copy(fs::path(KELVO_DISKETTES_DIR) / disk, dir / ("disk" + std::to_string(n++)),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  static void fill_c(const fs::path& c) {
    fs::create_directories(c);
    std::ofstream(c / "IO.SYS", std::ios::binary);
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << autoexec;
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << config_sys;
  }
  static void prepare(Media media, const fs::path& dir, int root_free) {
    if (media == Media::diskette_images) {
      int n = 1;
      for (const char* disk : {"install", "system", "support1", "support2"})
        test_support::make_diskette_image(dir / ("disk" + std::to_string(n++) + ".img"), 1440, disk,
                                          fs::path(KELVO_DISKETTES_DIR) / disk);
    }
    if (c_is_image(media)) {
      const bool fat32 = media == Media::c_fat32 || media == Media::c_fat32_logical;
      const auto disk = c_disk(media);
      if (root_free >= 0)
        test_support::run_tool("mkfs.fat -C -a -F 16 -r 16 " + test_support::shell_quoted(dir / "c.img") + " 32768");
      else
        test_support::make_hard_disk_image(dir / "c.img", fat32 ? 48 : 32, disk, fat32 ? 32 : 16);
      const fs::path seed = dir / "seed";
      fill_c(seed);
      std::vector<std::string> names{"IO.SYS", "AUTOEXEC.BAT", "CONFIG.SYS"};
      for (int n = 0; root_free >= 0 && static_cast<int>(names.size()) < 16 - root_free; ++n) {
        names.push_back("USER" + std::to_string(n) + ".TXT");
        std::ofstream(seed / names.back(), std::ios::binary) << "the user's file " << n;
      }
      for (const auto& f : names)
        test_support::run_tool("mcopy " + test_support::mtools_image(dir / "c.img", disk) + " " +
                               test_support::shell_quoted(seed / f) + " ::");
      fs::remove_all(seed);
    }
  }
  static std::string profile(const std::string& c_options) {
    std::string p = "display colour\ndiskette-drives 2\n";
    for (int n = 1; n <= 4; ++n) p += "diskette A: disk" + std::to_string(n) + "\n";
    return p + "drive C: c" + c_options + "\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  }
  static std::string profile(Media media) {
    std::string p = "display colour\ndiskette-drives 2\n";
    const std::string ext = media == Media::diskette_images ? ".img" : "";
    for (int n = 1; n <= 4; ++n) p += "diskette A: disk" + std::to_string(n) + ext + "\n";
    return p + (c_is_image(media) ? "drive C: c.img" : "drive C: c") +
           "\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  }

  // Answers what the screen asks: Yes to every question, the diskette each prompt
  // names, C: for the directories, Esc in a retry box, "Okay" or stop in a dialog.
  void answer_next(int run) {
    if (run != runs_) return;  // left over from an earlier run on this machine
    if (++answers_ > 300)
      throw std::runtime_error("the installation asks too many questions:\n" + test_support::screen_text(t.screen()));
    const std::string text = test_support::screen_text(t.screen());
    auto shows = [&](const char* s) { return text.find(s) != std::string::npos; };
    auto& keys_in = *t.console;
    auto* drive = t.pc->drives().find(0);
    if (shows("SYSTEM ERROR")) keys_in.key(keys::enter);
    else if (shows("was not copied.")) keys_in.key(keys::esc);
    else if (shows("VIEW README")) keys_in.key(keys::esc);
    else if (shows("Are you ready?")) {
      drive->insert_diskette(shows("insert the \"Kelvo System Disk\"")         ? 1
                             : shows("insert the \"Support Programs-1 Disk\"") ? 2
                                                                              : 3);
      keys_in.key(keys::enter);
    } else if (shows("Kelvo needs to know what directories")) {
      keys_in.key(keys::down).key(keys::down).key(keys::enter).key(keys::f10);
    } else {
      keys_in.key(keys::enter);
    }
    keys_in.action([this, run] { answer_next(run); });
  }

  enum class Ending { congratulations, failure_screen, terminated, error_report };
  Ending run() {
    answers_ = 0;
    const int run = ++runs_;
    t.console->action([this, run] { answer_next(run); });
    try {
      install::run_installer(t.pc->services());
    } catch (const install::InstallTerminated&) {
      return Ending::terminated;
    } catch (const platform::DosError&) {
      return Ending::error_report;
    }
    const std::string text = test_support::screen_text(t.screen());
    if (text.find("Congratulations!") != std::string::npos) return Ending::congratulations;
    EXPECT_NE(text.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << text;
    return Ending::failure_screen;
  }

  Files files() const {
    Files out;
    if (c_is_image(media_)) {
      for (auto& [name, bytes] : test_support::mtools_files(t.dir.path() / "c.img", c_disk(media_))) out[name] = bytes;
      return out;
    }
    const fs::path c = t.dir.path() / "c";
    for (const auto& e : fs::recursive_directory_iterator(c))
      if (e.is_regular_file()) out[fs::relative(e.path(), c).string()] = test_support::read_host_file(e.path());
    return out;
  }

  Media media_ = Media::folders;
  test_support::TestPc t;
  int answers_ = 0;
  int runs_ = 0;
};

std::string diskette_file(const std::string& disk, const std::string& name) {
  return test_support::read_host_file(fs::path(KELVO_DISKETTES_DIR) / disk / name);
}

// Every file is absent, as it was before (`before`), or as a complete installation
// leaves it (`done`); brolk.dba may also be the shipped one, and nothing else is there.
void expect_old_or_complete(const Files& now, const Files& before, const Files& done, const std::string& what) {
  std::set<std::string> known;
  for (const auto& [name, bytes] : before) known.insert(name);
  for (const auto& [name, bytes] : done) known.insert(name);
  for (const auto& [name, bytes] : now) {
    EXPECT_TRUE(known.count(name)) << what << ": " << name << " should not be there";
    const auto b = before.find(name);
    const auto d = done.find(name);
    const bool old = b != before.end() && b->second == bytes;
    const bool complete = d != done.end() && d->second == bytes;
    const bool shipped_brolk = name == "KELV/BROLK.DBA" && bytes == diskette_file("support1", "BROLK.DBA");
    EXPECT_TRUE(old || complete || shipped_brolk) << what << ": " << name << " is a piece (" << bytes.size() << " bytes)";
  }
}

// Exactly the files of a complete installation (named, not dumped, when one differs).
void expect_complete(const Files& now, const Files& done, const std::string& what) {
  for (const auto& [name, bytes] : now) EXPECT_TRUE(done.count(name)) << what << ": " << name << " should not be there";
  for (const auto& [name, bytes] : done) EXPECT_TRUE(now.count(name) && now.at(name) == bytes) << what << ": " << name;
}

// A target with room for all of the installation, and the same with less and less.
TEST(WholeInstallation, ADiskFullAnywhereLeavesNoPieceAndNoWorkFile) {
  Machine reference(" free=4000000");
  ASSERT_EQ(reference.run(), Machine::Ending::congratulations);
  const Files before = Machine(" free=4000000").files();
  const Files done = reference.files();
  ASSERT_TRUE(done.count("KELV/GANTREX.EXE"));
  std::size_t written = 0;
  for (const auto& [name, bytes] : done) written += bytes.size();
  // From too little for TESSELOR.EXE itself up to more than all of it: coarsely while
  // TESSELOR.EXE and GANTREX.EXE fill the disk, finely through the small files after.
  std::vector<std::size_t> points;
  for (std::size_t at = 1600161; at < written - 3000; at += 60000) points.push_back(at);
  for (std::size_t at = written - 3000; at < written + 1000; at += 120) points.push_back(at);
  std::set<Machine::Ending> endings;
  for (std::size_t free_bytes : points) {
    const std::string what = "free=" + std::to_string(free_bytes);
    Machine m(" free=" + std::to_string(free_bytes));
    const Machine::Ending ending = m.run();
    endings.insert(ending);
    const Files now = m.files();
    expect_old_or_complete(now, before, done, what);
    if (ending == Machine::Ending::congratulations) expect_complete(now, done, what);
  }
  // A full disk ends copies in the retry box, the extraction without GANTREX.EXE, and
  // the directory database save in the error report; enough room, in the congratulations.
  EXPECT_EQ(endings.size(), 4u);
}

// Installing over an earlier installation, and installing twice: the old files stay
// whole when the new ones do not fit, and the user's AUTOEXEC.BAT and CONFIG.SYS stay
// in the backups.
TEST(WholeInstallation, ReinstallingOverAnEarlierInstallation) {
  Machine first(" free=8000000");
  ASSERT_EQ(first.run(), Machine::Ending::congratulations);
  const Files done = first.files();
  ASSERT_EQ(done.at("AUTOEXEC.OLD"), autoexec);
  // The same machine again: everything the same, the user's originals still kept.
  first.t.pc->drives().find(0)->insert_diskette(0);
  first.t.dos().select_drive(0);
  ASSERT_EQ(first.run(), Machine::Ending::congratulations);
  expect_complete(first.files(), done, "the second installation");
  // Over an installation whose files differ, on a disk that fills up part of the way.
  for (std::size_t room : {0, 1000, 30000, 100000, 200000}) {
    Machine m(" free=" + std::to_string(1700000 + room));
    for (const auto& [name, bytes] : done)
      if (name.rfind("KELV/", 0) == 0) m.t.dir.file("c/" + name, "old " + name);
    const Files before = m.files();
    const std::string what = "room=" + std::to_string(room);
    const Machine::Ending ending = m.run();
    expect_old_or_complete(m.files(), before, done, what);
    EXPECT_NE(ending, Machine::Ending::error_report) << what;
  }
}

// A damaged archive: the installation never ends with the congratulations without
// GANTREX.EXE, and what LHA left is whole.
TEST(WholeInstallation, ADamagedMainArchiveEndsWithTheFailureScreen) {
  Machine m(" free=4000000");
  std::ofstream(m.t.dir.path() / "disk2" / "GANTREX.LZH", std::ios::binary)
      << test_support::lzh_archive({{"KELVO.HLP", "help"}, {"GANTREX.EXE", std::string(5000, 'g'), 0, 'M', 7}});
  EXPECT_EQ(m.run(), Machine::Ending::failure_screen);
  const Files now = m.files();
  EXPECT_FALSE(now.count("KELV/GANTREX.EXE"));
  EXPECT_EQ(now.at("KELV/KELVO.HLP"), "help");
  for (const auto& [name, bytes] : now) EXPECT_EQ(name.find('$'), std::string::npos) << name;
}

// The Install disk in A: and A: current, as at a new start from the diskette.
void back_to_the_install_disk(Machine& m) {
  m.t.pc->drives().find(0)->insert_diskette(0);
  m.t.dos().select_drive(0);
}

// Each file's inode and modification time, by its path below c/.
std::map<std::string, std::pair<ino_t, timespec>> identities(const fs::path& c) {
  std::map<std::string, std::pair<ino_t, timespec>> out;
  for (const auto& e : fs::recursive_directory_iterator(c)) {
    struct stat st{};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
      out[fs::relative(e.path(), c).generic_string()] = {st.st_ino, st.st_mtim};
  }
  return out;
}

// A reinstallation leaves a file that would come out the same as it is (the same inode
// and stamp), sets only the stamp of a copy whose bytes are the same, and replaces a
// file whose bytes differ.
TEST(WholeInstallation, AReinstallationLeavesTheFilesThatComeOutTheSame) {
  Machine m(" free=8000000");
  ASSERT_EQ(m.run(), Machine::Ending::congratulations);
  const Files done = m.files();
  const fs::path c = m.t.dir.path() / "c";
  m.t.dir.file("c/KELV/JB.EXE", "old bytes");  // copied from Support Programs-1
  std::string same_size = done.at("KELV/WYK.EXE");
  same_size.back() = static_cast<char>(same_size.back() ^ 1);
  m.t.dir.file("c/KELV/WYK.EXE", same_size);
  const timespec long_ago[2] = {{760000000, 0}, {760000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (c / "KELV/KELV.EXE").c_str(), long_ago, 0), 0);
  const auto before = identities(c);
  back_to_the_install_disk(m);
  ASSERT_EQ(m.run(), Machine::Ending::congratulations);
  expect_complete(m.files(), done, "the second installation");
  const auto after = identities(c);
  auto same_file = [&](const std::string& name) { return before.at(name).first == after.at(name).first; };
  auto same_stamp = [&](const std::string& name) {
    return before.at(name).second.tv_sec == after.at(name).second.tv_sec &&
           before.at(name).second.tv_nsec == after.at(name).second.tv_nsec;
  };
  // Copies (from each disk), a file the installer writes, and the user's backups.
  for (const char* name : {"KELV/README", "KELV/TESSELOR.EXE", "KELV/QV.EXE", "KELV/PONDRE.DBA", "KELV/MEMOS/NOTE1.XYZ",
                           "AUTOEXEC.BAT", "CONFIG.SYS", "AUTOEXEC.OLD"}) {
    EXPECT_TRUE(same_file(name)) << name;
    EXPECT_TRUE(same_stamp(name)) << name;
  }
  // The same bytes under an older stamp: the source's stamp, set in place.
  EXPECT_TRUE(same_file("KELV/KELV.EXE"));
  struct stat source{};
  ASSERT_EQ(::stat((m.t.dir.path() / "disk1/KELV.EXE").c_str(), &source), 0);
  EXPECT_LE(std::abs(after.at("KELV/KELV.EXE").second.tv_sec - source.st_mtime), 2);
  // Other bytes, of another size or of the same: replaced (and now the new bytes).
  EXPECT_FALSE(same_file("KELV/JB.EXE"));
  EXPECT_FALSE(same_file("KELV/WYK.EXE"));
}

// Files of the user's that bear the names work files once had, or the first names of
// their series, stay byte for byte through an installation and a second one over it.
TEST(WholeInstallation, TheUsersFilesOfWorkFileNamesStay) {
  const Files users = {{"AUTOEXEC.$$$", "mine 1"},      {"AUTOEXEC.$$~", "mine 2"},      {"CONFIG.$$~", "mine 3"},
                       {"CONFIG.$$$", "mine 4"},        {"KELV/README.$$$", "mine 5"},   {"KELV/README.$01", "mine 6"},
                       {"KELV/BROLK.$$~", "mine 7"},    {"KELV/BROLK.$$$", "mine 8"},    {"KELV/LHA$$$.TMP", "mine 9"},
                       {"KELV/LHA$$$01.TMP", "mine 10"}, {"KELV/AUTOTEMP.$$$", "mine 11"}, {"KELV/KELV.$$$", "mine 12"}};
  Machine reference(" free=8000000");
  ASSERT_EQ(reference.run(), Machine::Ending::congratulations);
  Files expected = reference.files();
  for (const auto& [name, bytes] : users) expected[name] = bytes;
  Machine m(" free=8000000");
  for (const auto& [name, bytes] : users) m.t.dir.file("c/" + name, bytes);
  ASSERT_EQ(m.run(), Machine::Ending::congratulations);
  expect_complete(m.files(), expected, "the first installation");
  back_to_the_install_disk(m);
  ASSERT_EQ(m.run(), Machine::Ending::congratulations);
  expect_complete(m.files(), expected, "the second installation");
}

// The host changes of an installation in order: "write", "commit", "rename", "replace", "delete".
std::vector<std::string> changes_of_a_run(Machine& m) {
  std::vector<std::string> calls;
  m.t.dos().before_host_change = [&](std::string_view call) { calls.emplace_back(call); };
  EXPECT_EQ(m.run(), Machine::Ending::congratulations);
  m.t.dos().before_host_change = nullptr;
  return calls;
}

// Every replacement follows a commit of its own, and nothing else is committed: a new
// file (a copy or a member extracted where none was) costs no flush.
void expect_a_commit_before_each_replacement(const std::vector<std::string>& changes, const char* what) {
  bool committed = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (changes[i] == "commit") {
      EXPECT_FALSE(committed) << what << ": two commits before change " << i;
      committed = true;
    } else if (changes[i] == "replace") {
      EXPECT_TRUE(committed) << what << ": a replacement without a commit at change " << i;
      committed = false;
    } else if (changes[i] != "write") {
      EXPECT_FALSE(committed) << what << ": a commit not followed by a replacement at change " << i;
    }
  }
}

// Runs the installation in a child process that kill -9 ends just before its host
// change number `at`; false when the installation ended before it got there.
bool killed_before_change(Machine& m, std::size_t at) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::size_t seen = 0;
    m.t.dos().before_host_change = [&](std::string_view) {
      if (seen++ == at) ::raise(SIGKILL);
    };
    m.run();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Just after a kill: every file that was there is there, the old one or the complete
// new one; a file of the installation may be missing or complete; nothing but a work
// file (a name with a $) is left besides. True when a work file is left.
bool expect_nothing_lost(const Files& now, const Files& before, const Files& done, const std::string& what) {
  bool work_file_left = false;
  Files known;
  for (const auto& [name, bytes] : now) {
    if (!before.count(name) && !done.count(name)) {
      const bool step_work_file = name == "KELV/AUTOTEMP.BAT" || name == "KELV/CONTEMP.SYS";
      EXPECT_TRUE(step_work_file || name.find('$') != std::string::npos) << what << ": " << name << " should not be there";
      work_file_left = true;
    } else {
      known[name] = bytes;
    }
  }
  for (const auto& [name, bytes] : before) EXPECT_TRUE(now.count(name)) << what << ": " << name << " is gone";
  expect_old_or_complete(known, before, done, what);
  return work_file_left;
}

// A kill just before each rename, replacement and delete of an installation, just after
// each create, and before every fourth write; then the next start on the same folders
// and the installation again: nothing is lost at any point, and the second run leaves exactly
// a complete installation (the user's AUTOEXEC.BAT and CONFIG.SYS lines in the new
// files and the backups, no AUTOTEMP.BAT, CONTEMP.SYS or work file).
// An earlier installation's files as the next one finds them: those below KELV differ
// from the new ones (a file that would come out the same is left alone, so only these
// are replaced), the rest are as the installation left them.
void earlier_installation(test_support::TempDir& dir, const Files& done) {
  for (const auto& [name, bytes] : done) dir.file("c/" + name, name.rfind("KELV/", 0) == 0 ? "old " + name : bytes);
}

void kill_at_each_change(bool over_an_installation) {
  // The machines and the PCs' records in a folder of their own (on tmpfs where there is
  // one: the commits cost nothing there), so that no other test's start tidies them.
  const fs::path shm = "/dev/shm";
  test_support::ScopedTmpdir to_shm(fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path());
  test_support::TempDir scratch;
  test_support::ScopedTmpdir own_tmpdir(scratch.path());
  const std::size_t small_tesselor = 30000;
  std::vector<std::string> changes;
  Files done;
  {
    Machine reference(" free=8000000", small_tesselor);
    changes = changes_of_a_run(reference);
    done = reference.files();
    if (over_an_installation) {
      back_to_the_install_disk(reference);
      earlier_installation(reference.t.dir, done);
      changes = changes_of_a_run(reference);
      ASSERT_EQ(reference.files(), done);
      ASSERT_GT(std::count(changes.begin(), changes.end(), "replace"), 20);
    }
  }
  expect_a_commit_before_each_replacement(changes, "the reference");
  ASSERT_EQ(done.at("AUTOEXEC.OLD"), autoexec);
  ASSERT_EQ(done.at("AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS;C:\\KELV\r\n");
  ASSERT_EQ(done.at("CONFIG.OLD"), config_sys);
  int work_files_left = 0;
  std::size_t writes = 0;
  for (std::size_t at = 0; at < changes.size(); ++at) {
    if (changes[at] == "commit" || (changes[at] == "write" && writes++ % 4 != 0)) continue;
    const std::string what = "killed before " + changes[at] + " " + std::to_string(at);
    Machine m(" free=8000000", small_tesselor);
    if (over_an_installation) earlier_installation(m.t.dir, done);
    const Files start = m.files();
    ASSERT_TRUE(killed_before_change(m, at)) << what;
    work_files_left += expect_nothing_lost(m.files(), start, done, what);
    m.t.restart();
    EXPECT_EQ(m.run(), Machine::Ending::congratulations) << what;
    expect_complete(m.files(), done, what);
  }
  // The kills landed where work files stood, and the next starts removed them and the
  // records of the killed PCs.
  EXPECT_GT(work_files_left, 0);
  for (const auto& e : fs::directory_iterator(scratch.path()))
    EXPECT_EQ(e.path().filename().string().find("kelvo-made-"), std::string::npos) << e.path();
}

// A reinstallation whose files differ: each replaced file has its bytes committed, and
// the folders flushed once for a step's many files (a copied list, an archive), never
// one for each; the last replacement is followed by a flush.
TEST(WholeInstallation, AReinstallationFlushesEachFolderOncePerStep) {
  Files done;
  {
    Machine first(" free=8000000", 30000);
    ASSERT_EQ(first.run(), Machine::Ending::congratulations);
    done = first.files();
  }
  Machine m(" free=8000000", 30000);
  earlier_installation(m.t.dir, done);
  const std::vector<std::string> changes = changes_of_a_run(m);
  expect_complete(m.files(), done, "the reinstallation");
  expect_a_commit_before_each_replacement(changes, "the reinstallation");
  const auto count = [&](const char* call) { return std::count(changes.begin(), changes.end(), call); };
  std::string shown;
  for (const auto& c : changes) shown += c + " ";
  EXPECT_GT(count("replace"), 20) << shown;
  EXPECT_EQ(count("commit"), count("replace")) << shown;
  EXPECT_GE(count("flush"), 1) << shown;
  EXPECT_LT(count("flush") * 2, count("replace")) << shown;
  const auto last_replace = std::find(changes.rbegin(), changes.rend(), "replace");
  EXPECT_NE(std::find(changes.rbegin(), last_replace, "flush"), last_replace) << shown;
}

TEST(WholeInstallation, AKillAtAnyChangeOfAFirstInstallationLosesNothing) { kill_at_each_change(false); }

TEST(WholeInstallation, AKillAtAnyChangeOfAReinstallationLosesNothing) { kill_at_each_change(true); }

// An installation onto a C: image, first and over an earlier one, killed just before or
// just after one of its writes to the image (points spread over all of them): after
// the next start every file is the old one or the complete new one, no work file is
// left, the FAT copies are in step and fsck.fat finds at worst lost clusters.
void kill_at_image_writes(bool over_an_installation) {
  test_support::TempDir scratch;
  test_support::ScopedTmpdir own_tmpdir(scratch.path());
  auto image_volume = [](Machine& m) {
    return &dynamic_cast<platform::pc::fat::FatVolume&>(*m.t.pc->drives().find(2)->volume());
  };
  Files done;
  std::string installed;  // the image after a first installation
  std::size_t writes = 0;
  {
    Machine reference(Media::c_image);
    if (over_an_installation) {
      EXPECT_EQ(reference.run(), Machine::Ending::congratulations);
      // The files below KELV made to differ from the new ones, so that the reinstallation
      // replaces them (a file that would come out the same is left alone).
      platform::Dos& dos = reference.t.dos();
      for (const auto& [name, bytes] : reference.files()) {
        if (name.rfind("KELV/", 0) != 0) continue;
        std::string path = "C:\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        const std::string old = "old " + name;
        const int h = dos.create(path, platform::file_attr::normal);
        dos.write(h, std::span(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
        dos.close(h);
      }
      installed = test_support::read_host_file(reference.t.dir.path() / "c.img");
      back_to_the_install_disk(reference);
    }
    image_volume(reference)->after_image_write([&] { ++writes; });
    ASSERT_EQ(reference.run(), Machine::Ending::congratulations);
    done = reference.files();
  }
  ASSERT_GT(writes, 200u);
  int work_files_seen = 0;
  const std::size_t points = 16;
  for (std::size_t p = 0; p < 2 * points; ++p) {
    const std::size_t at = (p / 2) * writes / points + p % 7;
    const bool after = p % 2 == 1;
    const std::string what = std::string("killed ") + (after ? "after" : "before") + " image write " + std::to_string(at);
    Machine m(Media::c_image);
    const fs::path image = m.t.dir.path() / "c.img";
    if (over_an_installation) std::ofstream(image, std::ios::binary) << installed;  // before the PC first takes it
    const Files start = m.files();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::size_t seen = 0;
      auto* v = image_volume(m);
      v->before_image_write([&] {
        if (!after && seen == at) ::raise(SIGKILL);
      });
      v->after_image_write([&] {
        if (after && seen == at) ::raise(SIGKILL);
        ++seen;
      });
      m.run();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
    std::string listed;
    test_support::run_tool("mdir -/ -b " + test_support::mtools_image(image) + " ::", &listed);
    work_files_seen += listed.find('$') != std::string::npos;
    m.t.restart();
    m.t.dos().free_space(2);  // the next start takes the image
    const Files now = m.files();
    for (const auto& [name, bytes] : now) EXPECT_EQ(name.find('$'), std::string::npos) << what << ": " << name;
    expect_nothing_lost(now, start, done, what);
    m.t.pc.reset();
    const std::string fsck = test_support::fsck_complaints(image);
    EXPECT_EQ(test_support::beyond_lost_clusters(fsck), "") << what;
    EXPECT_EQ(fsck.find("FATs differ"), std::string::npos) << what << ": " << fsck;
  }
  // No kill left a work file even before the next start: on an image a new file, or
  // one replacing a file, has no entry of its own until it is whole.
  EXPECT_EQ(work_files_seen, 0);
  for (const auto& e : fs::directory_iterator(scratch.path()))
    EXPECT_EQ(e.path().filename().string().find("kelvo-made-"), std::string::npos) << e.path();
}

TEST(WholeInstallation, AKillAtImageWritesOfAFirstInstallationLeavesNoWorkFile) { kill_at_image_writes(false); }

TEST(WholeInstallation, AKillAtImageWritesOfAReinstallationLeavesNoWorkFile) { kill_at_image_writes(true); }

// The same installation from the four sample diskettes as 1.44 MB images, and onto a
// 32 MB FAT16 C: image with and without a partition table: every file byte for byte
// as from and onto folders, fsck.fat content, the diskette images unchanged.
TEST(WholeInstallation, FromDisketteImagesAndOntoHardDiskImagesAsOnFolders) {
  Machine reference(Media::folders);
  ASSERT_EQ(reference.run(), Machine::Ending::congratulations);
  const Files done = reference.files();
  // The 42 files below KELV, IO.SYS, AUTOEXEC.BAT and CONFIG.SYS with their backups.
  ASSERT_EQ(done.size(), 47u);
  ASSERT_TRUE(done.count("KELV/BROLK.DBA") && done.count("AUTOEXEC.OLD") && done.count("CONFIG.OLD"));
  {
    Machine m(Media::diskette_images);
    std::vector<std::string> images;
    for (int n = 1; n <= 4; ++n) images.push_back(test_support::read_host_file(m.t.dir.path() / ("disk" + std::to_string(n) + ".img")));
    ASSERT_EQ(m.run(), Machine::Ending::congratulations);
    expect_complete(m.files(), done, "from the diskette images");
    for (int n = 1; n <= 4; ++n)
      EXPECT_TRUE(test_support::read_host_file(m.t.dir.path() / ("disk" + std::to_string(n) + ".img")) == images[n - 1])
          << "disk" << n << ".img changed";
  }
  for (const Media media : {Media::c_image, Media::c_image_with_mbr, Media::c_fat32, Media::c_fat32_logical}) {
    const std::string what = media == Media::c_image          ? "onto a bare C: volume"
                             : media == Media::c_image_with_mbr ? "onto C: with a partition table"
                             : media == Media::c_fat32          ? "onto a bare FAT32 C: volume"
                                                                : "onto a FAT32 logical drive C:";
    Machine m(media);
    ASSERT_EQ(m.run(), Machine::Ending::congratulations) << what;
    expect_complete(m.files(), done, what);
    m.t.pc.reset();  // the PC ends (a FAT32 free count is made true then)
    EXPECT_EQ(test_support::fsck_complaints(m.t.dir.path() / "c.img", c_disk(media)), "") << what;
  }
}

// A root directory with just the entries the installation makes there free (KELV,
// AUTOEXEC.OLD, CONFIG.OLD): AUTOEXEC.BAT and CONFIG.SYS are replaced in their own
// entries, with no work file beside them. With one entry fewer the installation
// stops, and every file is the old one or the complete new one, no work file left.
TEST(WholeInstallation, ANearlyFullRootOnAnImageTakesTheInstallation) {
  Machine reference(Media::folders);
  ASSERT_EQ(reference.run(), Machine::Ending::congratulations);
  Files done = reference.files();
  Machine m(Media::c_image, 3);
  const Files before = m.files();
  for (const auto& [name, bytes] : before)
    if (name.rfind("USER", 0) == 0) done[name] = bytes;
  ASSERT_EQ(before.size(), 13u);
  ASSERT_EQ(m.run(), Machine::Ending::congratulations);
  expect_complete(m.files(), done, "three entries free");
  EXPECT_EQ(test_support::fsck_complaints(m.t.dir.path() / "c.img"), "");

  Machine fewer(Media::c_image, 2);
  const Files fewer_before = fewer.files();
  for (const auto& [name, bytes] : fewer_before)
    if (name.rfind("USER", 0) == 0) done[name] = bytes;
  EXPECT_NE(fewer.run(), Machine::Ending::congratulations);
  const Files after = fewer.files();
  expect_old_or_complete(after, fewer_before, done, "two entries free");
  for (const auto& [name, bytes] : after) EXPECT_EQ(name.find('$'), std::string::npos) << name;
  EXPECT_EQ(test_support::fsck_complaints(fewer.t.dir.path() / "c.img"), "");
}

}  // namespace
