// The installation transfer: copy engine and retry box, run_command, archive
// extraction, the diskette steps, and whole installations from the sample diskettes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "install/flow/abort.h"
#include "install/transfer/archives.h"
#include "install/transfer/copy_engine.h"
#include "install/transfer/diskette_sets.h"
#include "install/transfer/file_ops.h"
#include "install/transfer/run_command.h"
#include "install/transfer/source_target.h"
#include "platform/dos_error.h"
#include "tests/support/install_keys.h"
#include "tests/support/dos_calls.h"
#include "tests/support/hooked_dos.h"
#include "tests/support/expected_screens.h"
#include "tests/support/installer_rig.h"
#include "tests/support/lzh_writer.h"

namespace {

using namespace install;
namespace keys = platform::console::keys;
using test_support::InstallerRig;
using test_support::TempDir;
using test_support::TestPc;
using test_support::expected;
using test_support::screen_diff;

#include "tests/transfer/screens.inc"

namespace fs = std::filesystem;

// 5 March 1994, 10:20:30 local time: a stamp no copy made today can have by chance.
const platform::DosStamp old_stamp{(14 << 9) | (3 << 5) | 5, (10 << 11) | (20 << 5) | 15};

// Sets the host file's access and modification times to the moment that old_stamp holds. It
// returns void because ASSERT_EQ leaves the function with a plain return.
void make_old(const fs::path& file) {
  std::tm tm{};
  // Months count from 0, so 2 is March, and years from 1900. A tm_isdst of -1 lets mktime work out
  // summer time itself. The seconds are even because a DOS time counts in steps of two: 30 is
  // stored as 15 and comes back as 30.
  tm.tm_year = 94, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 10, tm.tm_min = 20, tm.tm_sec = 30, tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// DOS gives a file's stamp by handle, so the file is opened for the question and closed again to
// leave no handle in use.
platform::DosStamp stamp_of(platform::Dos& dos, const std::string& path) {
  const int h = dos.open(path, {});
  const platform::DosStamp stamp = dos.file_stamp(h);
  dos.close(h);
  return stamp;
}

// Counts how often each file of a host folder is opened, as the kernel reports it.
class OpenCounter {
 public:
  // Counting starts here, so files that a test creates earlier do not count. IN_NONBLOCK makes
  // read fail once the queue is empty, which is what ends the loop in counts; without it the test
  // would hang there. The watch covers the folder's own entries, not those of its subfolders.
  explicit OpenCounter(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenCounter() { ::close(fd_); }
  // Drains the events queued since the last call and adds them to the totals, so a second call
  // gives sums and not just the new opens. Call it after the work that is to be measured.
  std::map<std::string, int> counts() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        // Events vary in length: a fixed part, then len bytes of padded name, which is why the
        // loop steps by both. An event for the watched folder itself has len 0 and is left out, as
        // are opens of subfolders.
        const auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && !(e->mask & IN_ISDIR)) ++counts_[e->name];
      }
    return counts_;
  }

 private:
  int fd_;
  std::map<std::string, int> counts_;
};

// The four sample diskettes in one drive, copied into the test's folder as disk1 to disk4.
std::string diskette_profile(const std::string& extra, const std::string& c_options) {
  // The extra lines go last, after the standard COMSPEC and PATH. Tests that pass their own env
  // line rely on the later one counting. The diskettes are listed in the order in which the
  // installer asks for them, so that each swap brings the right one.
  std::string profile = "display colour\ndiskette-drives 2\n";
  for (int n = 1; n <= 4; ++n) profile += "diskette A: disk" + std::to_string(n) + "\n";
  return profile + "drive C: c" + c_options + "\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n" + extra;
}

// A machine with private copies of the sample diskettes, so that a test may damage, add or remove
// files on them. The PC is built first and has already made the folders disk1 to disk4 empty; the
// samples are then copied into them. The default space on C: is enough for a whole installation.
struct DisketteMachine {
  explicit DisketteMachine(const std::string& extra = "", const std::string& c_options = " free=2000000")
      : t(diskette_profile(extra, c_options)) {
    int n = 1;
    for (const char* disk : {"install", "system", "support1", "support2"})
      fs::copy(fs::path(KELVO_DISKETTES_DIR) / disk, t.dir.path() / ("disk" + std::to_string(n++)),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // The swap happens when the console reaches the action in its script, not when the script is
  // written. The function keeps a pointer to this machine, so the machine must outlive the script.
  // Drive 0 is A:.
  std::function<void()> swapper() {
    return [this] { t.pc->drives().find(0)->next_diskette(); };
  }
  fs::path kelv(const std::string& name = "") const { return t.dir.path() / "c" / "KELV" / name; }
  // Tells how the installer ended: true when it was terminated, false when it ran to its own end,
  // which includes the failure screen. A caller therefore has to look at the screen to tell
  // success from failure. Other exceptions, such as a DosError, pass through to the test.
  bool run() {
    try {
      run_installer(t.pc->services());
      return false;
    } catch (const InstallTerminated&) {
      return true;
    }
  }
  TestPc t;
};

// The full script for a successful installation, from the target choice to the end. It only queues
// keys and actions; nothing happens until run is called.
platform::console::ScriptedConsole& happy_path(DisketteMachine& m) {
  return test_support::install_keys_to_database_manager(*m.t.console, m.swapper())
      .key(keys::enter).key(keys::pgdn).key(keys::esc)       // the README, viewed and left
      .key(keys::enter);                                     // the Quick Tour
}

// Every answer Yes, up to the directory choice.
platform::console::ScriptedConsole& up_to_the_directories(DisketteMachine& m) {
  return m.t.console->key(keys::enter)
      .action(m.swapper()).key(keys::enter).action(m.swapper()).key(keys::enter).action(m.swapper()).key(keys::enter)
      .key(keys::enter).key(keys::enter)   // entertainment and test data
      .key(keys::enter).key(keys::enter);  // AUTOEXEC.BAT, CONFIG.SYS
}

TEST(Installation, FromTheFourSampleDiskettes) {
  DisketteMachine m;
  // The source gets its old date before the installation, so that a copy stamped with the current
  // time would show up in the comparison below.
  make_old(m.t.dir.path() / "disk1" / "README");
  happy_path(m);
  EXPECT_FALSE(m.run());
  // No key may be left over. A screen that was skipped would leave keys in the script even if the
  // files came out right.
  EXPECT_EQ(m.t.console->keys_left(), 0u);
  for (const char* f : {"TESSELOR.EXE", "KELV.EXE", "TOLVIAN.RES", "README", "GANTREX.EXE", "KELVO.HLP", "FINDORAX.EXE",
                        "TZ.EXE", "WYK.EXE", "QV.EXE", "ZOP.EXE", "YX.EXE", "JB.EXE", "TAVRIN.DBA", "BROLK.DBA",
                        "SORV.DBA", "KESTRINX.DBA", "OMBRELAT.DBA", "TOLVIAN.DBA", "DRAVENLY.DBA", "PONDRE.EXE",
                        "ELDRITH.DBA", "RECIPES/SALADS", "RECIPES/DESSERTS", "BILLS/PHONE.TXT", "BILLS/HEAT",
                        "MEMOS/NOTE1.XYZ", "MEMOS/NOTE1.ZYX"})
    EXPECT_TRUE(fs::exists(m.kelv(f))) << f;
  // Copies are byte for byte, with the source's date.
  EXPECT_EQ(test_support::read_host_file(m.kelv("TAVRIN.DBA")),
            test_support::read_host_file(fs::path(KELVO_DISKETTES_DIR) / "support1" / "TAVRIN.DBA"));
  m.t.dos().select_drive(2);
  int copy = m.t.dos().open("C:\\KELV\\README", {});
  // The swaps have left the fourth diskette in the drive, and README is on the first, so that one
  // goes back in before the original is opened. Diskettes count from 0 here, and so do drives: 0
  // is A:, 2 is C:.
  m.t.pc->drives().find(0)->insert_diskette(0);
  int original = m.t.dos().open("A:\\README", {});
  EXPECT_EQ(m.t.dos().file_stamp(copy), old_stamp);
  EXPECT_EQ(m.t.dos().file_stamp(original), old_stamp);
  m.t.dos().close(copy);
  m.t.dos().close(original);
  // The installer leaves its directory current on C:. DOS gives the directory without drive and
  // leading backslash, hence KELV and not C:\KELV.
  EXPECT_EQ(m.t.dos().current_directory(2), "KELV");
  const std::string brolk = test_support::read_host_file(m.kelv("BROLK.DBA"));
  // The first line has 12 characters and its line end 2, so 17 characters reach just over the
  // start of the second dbw entry. This checks the order of the entries and the CR LF between
  // them.
  EXPECT_EQ(brolk.substr(0, 17), "dbw(5,23,23)\r\ndbw") << brolk;
  // A backslash is stored doubled inside the database's strings. With the escapes of C++ on top,
  // four in this source are two in the file, which stand for the one in C:\.
  EXPECT_NE(brolk.find("trees([tree(\"C:\\\\\",1,\"C:\\\\\",[tree(\"KELV\""), std::string::npos) << brolk;
  EXPECT_NE(brolk.find("language(\"English\")\r\n"), std::string::npos);
  EXPECT_NE(test_support::screen_text(m.t.screen()).find("typing in KELV, and then pressing <Enter>."), std::string::npos);
}

// Once the directory database is saved everything is installed: Esc or Ctrl-Break at
// any offer skips the rest and ends with the congratulations, never "has not been
// installed".
TEST(Installation, EscOrBreakAtAnOfferAfterTheSaveEndsWithTheCongratulations) {
  // Eight runs: each of the four offers (program search, Database Manager, README, Quick Tour) is
  // left once by Esc and once by Ctrl-Break. The offers before it are answered No, so that for
  // offer 2, for example, the script holds two pairs of n and Enter first.
  for (int offer = 0; offer < 4; ++offer)
    for (bool use_break : {false, true}) {
      DisketteMachine m;
      up_to_the_directories(m).key(keys::down).key(keys::down).key(keys::enter).key(keys::f10);  // C:
      for (int earlier = 0; earlier < offer; ++earlier) m.t.console->key(keys::ch('n')).key(keys::enter);
      // The break does not answer the offer by itself. The script still gives n and Enter, and the
      // check for leftover keys shows that both were read. No keys follow for the later offers, so
      // these must really be skipped.
      if (use_break) m.t.console->ctrl_break().key(keys::ch('n')).key(keys::enter);
      else m.t.console->key(keys::esc);
      const std::string what = "offer " + std::to_string(offer) + (use_break ? ", Ctrl-Break" : ", Esc");
      EXPECT_FALSE(m.run()) << what;
      EXPECT_EQ(m.t.console->keys_left(), 0u) << what;
      const std::string text = test_support::screen_text(m.t.screen());
      EXPECT_NE(text.find("Congratulations!  You've sucessfully installed Kelvo on your"), std::string::npos)
          << what << "\n" << text;
      EXPECT_EQ(text.find("has been terminated"), std::string::npos) << what;
      // The break has to be used up by the installer. One that stayed pending would strike
      // whatever runs after it.
      EXPECT_FALSE(m.t.pc->machine().break_pending()) << what;
      EXPECT_TRUE(fs::exists(m.kelv("GANTREX.EXE"))) << what;
    }
}

TEST(Installation, AllOnOneDisketteSkipsPromptsButSupportPrograms1) {
  DisketteMachine m;
  // Puts the contents of all diskettes on the first one, so that the whole script runs without a
  // swap. The copy does not overwrite: a file name present on two diskettes would throw here.
  for (int n = 2; n <= 4; ++n)
    for (auto& e : fs::directory_iterator(m.t.dir.path() / ("disk" + std::to_string(n))))
      fs::copy(e.path(), m.t.dir.path() / "disk1" / e.path().filename(), fs::copy_options::recursive);
  std::string sp1_prompt;
  // Only one diskette prompt has an Enter in this script. If the System Disk or Support Programs-2
  // prompt appeared too, the later keys would go to the wrong questions.
  m.t.console->key(keys::enter)
      .action([&] { sp1_prompt = test_support::screen_text(m.t.screen()); })
      .key(keys::enter)   // Support Programs-1: accepted at once
      .key(keys::ch('n')).key(keys::enter)  // no entertainment
      .key(keys::enter)   // test data
      .key(keys::ch('n')).key(keys::enter).key(keys::ch('n')).key(keys::enter)  // AUTOEXEC.BAT, CONFIG.SYS: No
      .key(keys::f10)                                                           // no directories loaded
      .key(keys::ch('n')).key(keys::enter).key(keys::ch('n')).key(keys::enter)  // the program search, the Database Manager
      .key(keys::ch('n')).key(keys::enter).key(keys::ch('n')).key(keys::enter); // the README, the Quick Tour
  EXPECT_FALSE(m.run());
  EXPECT_EQ(m.t.console->keys_left(), 0u);
  EXPECT_NE(sp1_prompt.find("insert the \"Support Programs-1 Disk\""), std::string::npos) << sp1_prompt;
  // One file for each answer: the test data was accepted and its memo is there, the entertainment
  // was refused and its program is not.
  EXPECT_TRUE(fs::exists(m.kelv("MEMOS/NOTE3.TXT")));
  EXPECT_FALSE(fs::exists(m.kelv("PONDRE.EXE")));
}

TEST(Installation, PromptTextsCarryTheDriveName) {
  DisketteMachine m;
  std::vector<std::string> screens;
  // Takes the screen when the script gets to this point. It stands before the swap in each step,
  // so the picture shows the prompt as the user first meets it.
  auto grab = [&] { screens.push_back(test_support::screen_text(m.t.screen())); };
  m.t.console->key(keys::enter)
      .action(grab).action(m.swapper()).key(keys::enter)
      .action(grab).action(m.swapper()).key(keys::enter)
      .action(grab).action(m.swapper()).key(keys::enter)
      .action(grab).key(keys::esc);
  // The fourth screen is the entertainment question, and Esc there terminates the installation,
  // which run reports as true. Nothing after that point matters to this test.
  EXPECT_TRUE(m.run());
  ASSERT_EQ(screens.size(), 4u);
  // The pieces begin with the frame character, so they check where each line of the box breaks as
  // well as its wording. A text that wrapped differently would fail even with all its words right.
  const char* const lines[][3] = {
      {"│ I now need the information from another diskette. Please remove",
       "│ the \"Install Disk\" and insert the \"Kelvo System Disk\" into", "│ Drive A:.  "},
      {"│ I now need the information from another diskette.  Please remove",
       "│ the \"Kelvo System Disk\" and insert the \"Support Programs-1 Disk\"", "│ into Drive A:.  "},
      {"│ I now need the information from another diskette.  Please remove",
       "│ the \"Support Programs-1 Disk\" and insert the \"Support Programs-2\"", "│ into Drive A:.  "},
      {"│ Kelvo has an entertainment system that consists of a trivia game",
       "│ plus a list of over 2000 enlightening facts, and phrases. This",
       "│ entertainment system requires 260,000 bytes of disk space."},
  };
  for (std::size_t i = 0; i < 4; ++i)
    for (const char* line : lines[i]) EXPECT_NE(screens[i].find(line), std::string::npos) << i << ": " << line << "\n" << screens[i];
  EXPECT_NE(screens[0].find("┌──Are you ready?──┐"), std::string::npos);
  EXPECT_NE(screens[3].find("┌──Transfer it?──┐"), std::string::npos);
}

TEST(Installation, WrongDisketteBringsThePromptBack) {
  DisketteMachine m;
  int prompts = 0;
  // The first Enter says Yes with the Install Disk still in the drive. The second count is reached
  // only if the installer asks again instead of going on or stopping, and Esc then ends it there.
  m.t.console->key(keys::enter)
      .action([&] { ++prompts; }).key(keys::enter)                    // Yes without swapping
      .action([&] { ++prompts; }).action(m.swapper()).key(keys::esc);  // the prompt came back
  EXPECT_TRUE(m.run());
  EXPECT_EQ(prompts, 2);
  EXPECT_FALSE(fs::exists(m.kelv("GANTREX.EXE")));
  EXPECT_TRUE(fs::exists(m.kelv("TESSELOR.EXE"))) << "what was copied stays";
}

TEST(Installation, EmptyDriveAtAPromptShowsTheDialogAndRetries) {
  DisketteMachine m;
  std::string dialog;
  // An empty drive is a different case from a wrong diskette: the critical-error dialog comes up
  // on top of the prompt. Its bar starts on the line that stops, so Down is needed before Enter to
  // try again. The diskette must be back before that Enter; number 1 is the second one, the System
  // Disk.
  m.t.console->key(keys::enter)
      .action([&] { m.t.pc->drives().find(0)->insert_diskette(std::nullopt); }).key(keys::enter)  // drive emptied
      .action([&] { dialog = test_support::screen_text(m.t.screen()); })
      .action([&] { m.t.pc->drives().find(0)->insert_diskette(1); })
      .key(keys::down).key(keys::enter)  // "try it again" with the System Disk in
      .key(keys::esc);                   // at the Support Programs-1 prompt
  EXPECT_TRUE(m.run());
  EXPECT_NE(dialog.find("The drive does not have a disk in it!"), std::string::npos) << dialog;
  EXPECT_TRUE(fs::exists(m.kelv("GANTREX.EXE")));
}

// The target directory comes in without a closing backslash and the command has one added. The
// archive is named without drive or extension.
TEST(Installation, CommandLinesOfTheArchives) {
  EXPECT_EQ(transfer::unpack_command("gantrex", "C:\\KELV"), "lha x gantrex C:\\KELV\\ -m -c");
  EXPECT_EQ(transfer::unpack_command("findorax", "C:\\KELV"), "lha x findorax C:\\KELV\\ -m -c");
  EXPECT_EQ(transfer::unpack_command("tz", "C:\\KELV"), "lha x tz C:\\KELV\\ -m -c");
}

TEST(Installation, NoComspecMeansTheFailureScreen) {
  // This line follows the standard COMSPEC in the profile and names a file that does not exist, so
  // the unpacking commands cannot be started. The failure screen is an ordinary end of the
  // program, hence run gives false and not true.
  DisketteMachine m("env COMSPEC=C:\\NOTHERE.COM\n");
  m.t.console->key(keys::enter).action(m.swapper()).key(keys::enter);
  EXPECT_FALSE(m.run());
  const std::string text = test_support::screen_text(m.t.screen());
  EXPECT_NE(text.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << text;
}

// The unpacking counts only when GANTREX.EXE has arrived: a damaged archive or a PATH
// that does not reach LHA ends with the failure screen, never the congratulations.
// What LHA prints is in video memory while it runs (a batch LHA.BAT on the System
// Disk runs the real one and pauses, so that the screen can be read).
TEST(Installation, NoGantrexAfterTheArchivesMeansTheFailureScreen) {
  struct Case {
    const char* what;
    const char* extra;
    bool pause_after_lha;
  } const cases[] = {
      {"a damaged GANTREX.LZH", "", true},
      {"a PATH that does not reach LHA", "env PATH=C:\\\n", false},
  };
  for (const Case& c : cases) {
    DisketteMachine m(c.extra);
    const fs::path system_disk = m.t.dir.path() / "disk2";
    // A crc_delta of 1 stores a CRC one higher than that of the data. Header length and checksum
    // remain right, so the member is found and read, and the fault shows only when the unpacked
    // data is checked.
    std::ofstream(system_disk / "GANTREX.LZH", std::ios::binary)
        << test_support::lzh_archive({{"GANTREX.EXE", "#!/bin/sh\n", 0, 'M', 1}});
    std::vector<std::string> band;
    // The command has five words after lha (x, the archive, the target, -m and -c), which %1 to %5
    // hand on unchanged. The real program is called by its full path so that the batch file does
    // not call itself.
    if (c.pause_after_lha) std::ofstream(system_disk / "LHA.BAT", std::ios::binary) << ("@Z:\\LHA.EXE %1 %2 %3 %4 %5\r\n@PAUSE\r\n");
    m.t.console->key(keys::enter).action(m.swapper()).key(keys::enter);
    // One round for each of the three archives. The picture is taken while PAUSE waits, and the
    // Enter then lets the batch file end.
    if (c.pause_after_lha)
      for (int i = 0; i < 3; ++i)
        m.t.console->action([&] {
          // Rows 9 to 15 are the part of the screen that the test reads for the output of the
          // commands.
          std::string rows;
          for (int r = 9; r < 16; ++r) rows += test_support::screen_row(m.t.screen(), r) + "\n";
          band.push_back(rows);
        }).key(keys::enter);
    EXPECT_FALSE(m.run()) << c.what;
    EXPECT_EQ(m.t.console->keys_left(), 0u) << c.what;
    EXPECT_FALSE(fs::exists(m.kelv("GANTREX.EXE"))) << c.what;
    const std::string text = test_support::screen_text(m.t.screen());
    EXPECT_NE(text.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(text.find("Congratulations"), std::string::npos) << c.what;
    if (c.pause_after_lha) {
      ASSERT_EQ(band.size(), 3u);
      // The damaged archive is the first to be unpacked, so its message must be in the first
      // picture, together with the prompt of PAUSE that held it there.
      EXPECT_NE(band[0].find("CRC"), std::string::npos) << band[0];
      EXPECT_NE(band[0].find("Press any key"), std::string::npos) << band[0];
    }
  }
}

TEST(Installation, WriteProtectedTargetShowsTheDialogThenTerminates) {
  DisketteMachine m("", " free=2000000 write-protected");
  m.t.dir.folder("c/KELV");  // the target directory exists: the first write is a copy
  std::string dialog;
  // The first Enter picks the target; the first copy then meets the protection. The second Enter
  // takes the line of the dialog on which the bar starts, the one that stops, and the installation
  // is terminated.
  m.t.console->key(keys::enter).action([&] { dialog = test_support::screen_text(m.t.screen()); }).key(keys::enter);
  EXPECT_TRUE(m.run());
  EXPECT_NE(dialog.find("The disk is write protected!"), std::string::npos) << dialog;
  EXPECT_NE(test_support::screen_text(m.t.screen()).find("The Kelvo Install Program has been terminated."),
            std::string::npos);
}

TEST(Installation, EscWhileCopyingTerminatesAndKeepsWhatWasCopied) {
  DisketteMachine m;
  m.t.console->key(keys::enter).action(m.swapper()).key(keys::enter).action(m.swapper())
      .action([&] { m.t.console->type_ahead_later(6, keys::esc); })  // typed while the support programs copy
      .key(keys::enter);
  EXPECT_TRUE(m.run());
  // These files place the stop: WYK.EXE was finished before the Esc was noticed, TOLVIAN.DBA was
  // not reached, and GANTREX.EXE from the earlier diskette is left alone. Nothing already
  // installed is taken back.
  EXPECT_TRUE(fs::exists(m.kelv("WYK.EXE")));
  EXPECT_FALSE(fs::exists(m.kelv("TOLVIAN.DBA")));
  EXPECT_TRUE(fs::exists(m.kelv("GANTREX.EXE")));
  EXPECT_NE(test_support::screen_text(m.t.screen()).find("The Kelvo Install Program has been terminated."),
            std::string::npos);
}

// Creating a missing target directory is the one DOS call whose error no step
// catches: on a write-protected drive it ends the program through the error report.
TEST(Installation, WriteProtectedTargetWithoutKelvEndsWithTheErrorReport) {
  DisketteMachine m("", " free=2000000 write-protected");
  m.t.console->key(keys::enter).key(keys::enter);
  // The installer is called directly because the exception itself is under test. Returning
  // normally is a failure, and a termination would not be caught here and would fail the test too.
  try {
    run_installer(m.t.pc->services());
    ADD_FAILURE() << "the error should reach main";
  } catch (const platform::DosError& e) {
    // 0x13 is 19, the DOS error for a write-protected disk.
    EXPECT_EQ(e.code(), 0x13);
  }
}

// Ordinary conditions that no step answers end the program with a report that says
// what was being done, on which DOS path, and the error in words.
TEST(Installation, AnUncaughtErrorIsReportedWithTheOperationThePathAndTheError) {
  // Each case brings its own C: options, a setup that prepares the disk and writes the keys, and
  // the exact report. The last two differ only in what happens to BROLK.DBA, which shows that
  // reading and writing it are reported separately.
  struct Case {
    const char* what;
    const char* c_options;
    std::function<void(DisketteMachine&)> setup;
    const char* report;
  } const cases[] = {
      {"a file named KELV", " free=2000000", [](DisketteMachine& m) {
         // A plain file already has the name, so the directory cannot be created and DOS answers
         // with access denied, although the disk itself can be written.
         m.t.dir.file("c/KELV", "");
         m.t.console->key(keys::enter);
       }, "cannot create the directory C:\\KELV: access denied (DOS error 5)"},
      {"a write-protected target without KELV", " free=2000000 write-protected", [](DisketteMachine& m) {
         m.t.console->key(keys::enter).key(keys::enter);  // the target, then "Okay" in the dialog
       }, "cannot create the directory C:\\KELV: disk write-protected (DOS error 19)"},
      {"a file named RECIPES", " free=2000000", [](DisketteMachine& m) {
         m.t.dir.file("c/KELV/RECIPES", "");
         m.t.console->key(keys::enter).action(m.swapper()).key(keys::enter).action(m.swapper()).key(keys::enter)
             .action(m.swapper()).key(keys::enter).key(keys::enter).key(keys::enter);  // up to the test data: Yes
       }, "cannot create the directory C:\\KELV\\RECIPES: access denied (DOS error 5)"},
      {"brolk.dba missing at the save", " free=2000000", [](DisketteMachine& m) {
         // The file has to vanish after it was copied and before F10 starts the save. An action
         // between the two is the only place for that; removing it from the diskette would make
         // the copying fail instead.
         up_to_the_directories(m).action([&m] { fs::remove(m.kelv("BROLK.DBA")); }).key(keys::f10);
       }, "cannot read C:\\KELV\\BROLK.DBA: file not found (DOS error 2)"},
      {"brolk.dba read-only at the save", " free=2000000", [](DisketteMachine& m) {
         up_to_the_directories(m).action([&m] { ::chmod(m.kelv("BROLK.DBA").c_str(), 0444); }).key(keys::f10);
       }, "cannot write C:\\KELV\\BROLK.DBA: access denied (DOS error 5)"},
  };
  for (const Case& c : cases) {
    DisketteMachine m("", c.c_options);
    c.setup(m);
    try {
      m.run();
      // Reached when run returns at all, with true or with false: a termination is not the error
      // these cases expect.
      ADD_FAILURE() << c.what << ": the error should reach main";
    } catch (const std::exception& e) {
      EXPECT_EQ(uncaught_error_report(e), c.report) << c.what;
    }
    EXPECT_EQ(m.t.console->keys_left(), 0u) << c.what;
  }
  // An error that carries no account of the operation still gets a usable report, with a general
  // opening in its place.
  EXPECT_EQ(uncaught_error_report(platform::DosError(5)), "stopped: access denied (DOS error 5)");
}

// Copy engine units on the title frame.
struct CopyRig : InstallerRig {
  // C: has little room on purpose, for the disk-full test. C:\KELV is made current because the
  // copy writes its targets under their bare names, and so they land where c() looks for them.
  CopyRig() : InstallerRig("diskette A: a\ndrive C: c free=100000\nstart C:\\\n") {
    t.dir.folder("a/TEST");
    t.dir.folder("c/KELV");
    t.dos().change_directory("\\KELV");
  }
  void copy(const std::vector<std::string>& files, const std::string& prefix) {
    transfer::copy_file_set(s, files, s.attrs.bar, s.attrs.normal, prefix);
  }
  fs::path a(const std::string& f) { return t.dir.path() / "a" / f; }
  fs::path c(const std::string& f) { return t.dir.path() / "c" / "KELV" / f; }
};

TEST(CopyFileSet, RetryBoxScreenAndEnterCopiesTheFailedFileThenTheRest) {
  CopyRig rig;
  rig.t.dir.file("a/TEST/FIRST", "1");
  rig.t.dir.file("a/TEST/LAST", "3");
  OpenCounter opens(rig.t.dir.path() / "a" / "TEST");
  transfer::show_transfer(rig.s, "Kelvo's test data.");
  std::string screen;
  uint8_t path_attr = 0, before_path_attr = 0;
  std::string copying_row_attrs;
  bool copied_before_enter = true;
  rig.keys()
      .action([&] {
        screen = rig.text();
        path_attr = rig.t.screen().cell(8, 6 + 9 + 11).attr;  // (66 - 47) / 2 blanks, then "I'm sorry, "
        before_path_attr = rig.t.screen().cell(8, 6 + 9 + 10).attr;
        // The copying window's row: the name lighted, the blanks around it not.
        for (int c = 19; c < 19 + 38; ++c) copying_row_attrs += rig.t.screen().cell(13, c).attr == 0x78 ? 'B' : 'n';
        // The missing file arrives whole (written elsewhere: only the copy's opens count).
        fs::rename(rig.t.dir.file("a/12345678.123", "2"), rig.a("TEST/12345678.123"));
      })
      .key(keys::ch('a')).key(keys::ch(' '))  // letters and blanks do nothing
      .action([&] { copied_before_enter = fs::exists(rig.c("12345678.123")); })
      .key(keys::enter);
  rig.copy({"first", "12345678.123", "last"}, "A:\\TEST\\");
  EXPECT_EQ(screen_diff(screen, expected(retry_box_screen)), "");
  EXPECT_EQ(path_attr, 0x78);
  EXPECT_EQ(before_path_attr, 0x17);
  EXPECT_EQ(copying_row_attrs, std::string(9, 'n') + std::string(20, 'B') + std::string(9, 'n'));
  EXPECT_FALSE(copied_before_enter) << "only Enter tries again";
  for (const char* f : {"FIRST", "12345678.123", "LAST"}) EXPECT_TRUE(fs::exists(rig.c(f))) << f;
  // Each file was read once: the retry went on at the failed file, not at the top.
  auto counted = opens.counts();
  EXPECT_GE(counted["FIRST"], 1);
  EXPECT_EQ(counted["12345678.123"], counted["FIRST"]);
  EXPECT_EQ(counted["LAST"], counted["FIRST"]);
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
  EXPECT_EQ(rig.t.console->keys_left(), 0u);
}

// Each key gets a new rig, since a session that was terminated is not used again. The box must
// also be gone after the exception, so it is closed on the way out and not only after a retry.
TEST(CopyFileSet, KeysWithoutACharacterOrEscInTheRetryBoxTerminate) {
  for (platform::Key k : {keys::esc, keys::down, keys::f10}) {
    CopyRig rig;
    rig.keys().key(k);
    EXPECT_THROW(rig.copy({"missing"}, "A:\\"), InstallTerminated);
    EXPECT_FALSE(rig.s.windows.window_exists(screen::window_no::copy_error));
  }
}

// The PC's screen as a program's video, keeping every screen (its characters, a row a
// string) that showed a text, as it changed.
class WatchedVideo : public platform::Video {
 public:
  using Rows = std::vector<std::string>;
  WatchedVideo(platform::Video& inner, std::string watched) : inner_(inner), watched_(std::move(watched)) {}
  std::vector<Rows> seen;

  platform::Cell cell(int row, int col) const override { return inner_.cell(row, col); }
  void set_cell(int row, int col, platform::Cell value) override {
    inner_.set_cell(row, col, value);
    look();
  }
  void write_cells(int row, int col, std::span<const platform::Cell> cells) override {
    inner_.write_cells(row, col, cells);
    look();
  }
  platform::CursorPos cursor() const override { return inner_.cursor(); }
  void set_cursor(platform::CursorPos pos) override { inner_.set_cursor(pos); }
  uint8_t mode() const override { return inner_.mode(); }
  void set_mode(uint8_t mode) override { inner_.set_mode(mode); }
  uint8_t active_page() const override { return inner_.active_page(); }
  void set_active_page(uint8_t page) override { inner_.set_active_page(page); }
  uint8_t read_video_memory(uint32_t offset) const override { return inner_.read_video_memory(offset); }
  void teletype(uint8_t ch) override { inner_.teletype(ch); }

 private:
  void look() {
    Rows rows(platform::screen_rows, std::string(platform::screen_cols, ' '));
    bool shows = false;
    for (int r = 0; r < platform::screen_rows; ++r) {
      for (int c = 0; c < platform::screen_cols; ++c) rows[r][c] = static_cast<char>(inner_.cell(r, c).ch);
      shows = shows || rows[r].find(watched_) != std::string::npos;
    }
    if (shows && (seen.empty() || seen.back() != rows)) seen.push_back(rows);
  }
  platform::Video& inner_;
  std::string watched_;
};

// With no file to copy the window still opens, its row cleared, and closes again,
// leaving the screen as it was.
TEST(CopyFileSet, EmptyListOpensAndClosesTheWindow) {
  CopyRig rig;
  const std::string before = rig.text();
  WatchedVideo video(rig.t.screen(), "Copying Files");
  Session watched(platform::Services{video, rig.s.sys.keyboard, rig.s.sys.machine, rig.s.sys.dos});
  prepare_colours(watched);
  transfer::copy_file_set(watched, {}, rig.s.attrs.bar, rig.s.attrs.normal, "A:\\");
  ASSERT_FALSE(video.seen.empty()) << "the window never showed";
  const WatchedVideo::Rows& open = video.seen.back();  // as it was before it closed
  EXPECT_EQ(open[12].find("Copying Files"), 31u) << open[12];
  EXPECT_EQ(open[13].substr(19, 38), std::string(38, ' ')) << "the copy row, empty: " << open[13];
  EXPECT_EQ(open[14].substr(19, 38), std::string(38, '\xC4')) << "its frame below";
  EXPECT_EQ(rig.text(), before);
  EXPECT_EQ(watched.windows.current_window(), 0) << "both windows closed";
}

TEST(CopyFileSet, HiddenSourceCountsAndExistingDestinationIsOverwritten) {
  CopyRig rig;
  // The new contents are shorter than the old, 3 characters against 14. If the old file were
  // written over without being cut, its tail would still be there and the comparison would fail.
  rig.t.dir.file("a/SECRET", "new");
  rig.t.dos().set_file_attributes("A:\\SECRET", platform::file_attr::hidden | platform::file_attr::system);
  rig.t.dir.file("c/KELV/SECRET", "old and longer");
  rig.copy({"secret"}, "A:\\");
  EXPECT_EQ(test_support::read_host_file(rig.c("SECRET")), "new");
}

TEST(CopyFileSet, ReadOnlyDestinationGoesToTheRetryBox) {
  CopyRig rig;
  rig.t.dir.file("a/FILE", "new");
  auto dest = rig.t.dir.file("c/KELV/FILE", "old");
  ::chmod(dest.c_str(), 0444);
  bool boxed = false;
  // The box is closed by the time the exception arrives, so its presence has to be noted while it
  // waits for a key.
  rig.keys().action([&] { boxed = rig.s.windows.window_exists(screen::window_no::copy_error); }).key(keys::esc);
  EXPECT_THROW(rig.copy({"file"}, "A:\\"), InstallTerminated);
  EXPECT_TRUE(boxed);
  EXPECT_EQ(test_support::read_host_file(dest), "old");
}

// The names in a host folder, sorted: what a failed copy may have left there.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before tests compare
  // them with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A good old file that a failed copy must leave as it was, stamp included.
struct OldFile {
  // bytes is read back through path, so path must remain declared before it: members are set up in
  // the order of their declarations, not in the order written here.
  OldFile(const TempDir& dir, const std::string& relative, std::size_t size)
      : path(dir.file(relative, std::string(size, 'o'))), bytes(test_support::read_host_file(path)) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // The stamp is read back from the file because the file system may store it more coarsely than
    // it was given. Being 400 days old, it cannot match a file that was written again during the
    // test.
    stamp = fs::last_write_time(path);
  }
  void expect_unchanged(const std::string& when) const {
    EXPECT_EQ(test_support::read_host_file(path), bytes) << when;
    EXPECT_EQ(fs::last_write_time(path), stamp) << when;
    // The folder may hold this one file and nothing else, which is how a leftover work file is
    // found. A test that uses this must therefore keep other files out of the folder.
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{path.filename().string()}) << when;
  }
  fs::path path;
  std::string bytes;
  fs::file_time_type stamp;
};

TEST(CopyFileSet, DiskFullLeavesTheOldFileAndNoWorkFileThenTheRetryReplacesItWhole) {
  CopyRig rig;  // C: has 100,000 bytes free
  // The source of 1,700,000 bytes does not fit in the 100,000 free bytes, nor in the 150,000 there
  // would be if the old file were deleted first. The copy must fail, whichever way it goes about
  // it.
  rig.t.dir.file("a/TESSELOR.EXE", std::string(1700000, 'n'));
  const OldFile old(rig.t.dir, "c/KELV/TESSELOR.EXE", 50000);
  bool boxed = false;
  rig.keys().action([&] {
    boxed = rig.s.windows.window_exists(screen::window_no::copy_error);
    // The old file is checked while the box is still open: it must be whole at the moment of
    // failure, not only after the retry.
    old.expect_unchanged("in the retry box");
    rig.t.pc->drives().find(2)->free_bytes = 4000000;  // room made
  }).key(keys::enter);
  rig.copy({"tesselor.exe"}, "A:\\");
  EXPECT_TRUE(boxed);
  EXPECT_EQ(test_support::read_host_file(rig.c("TESSELOR.EXE")), std::string(1700000, 'n'));
  // After the successful retry the new file stands under the final name and no second file beside
  // it.
  EXPECT_EQ(names_in(rig.c("")), std::vector<std::string>{"TESSELOR.EXE"});
  int copy = rig.t.dos().open("C:\\KELV\\TESSELOR.EXE", {}), original = rig.t.dos().open("A:\\TESSELOR.EXE", {});
  EXPECT_EQ(rig.t.dos().file_stamp(copy), rig.t.dos().file_stamp(original));
  rig.t.dos().close(copy);
  rig.t.dos().close(original);
}

// The installer's session over a DOS that runs a hook after every read.
struct HookedRig {
  // Like InstallerRig, but the services are put together by hand so that the session gets the
  // hooked DOS. The members depend on each other in order: the PC, the DOS over it, the session
  // over that, then the handler. Calls made through t.dos() go to the inner DOS and do not run the
  // hook.
  explicit HookedRig(const std::string& profile) : t(profile), dos(t.pc->dos()),
      s(platform::Services{t.pc->screen(), t.pc->keyboard(), t.pc->machine(), dos}), critical(s) {
    prepare_colours(s);
    screen::Ui u = s.ui();
    screen::draw_title_frame(u);
  }
  TestPc t;
  test_support::HookedDos dos;
  Session s;
  CriticalHandlerScope critical;
};

TEST(CopyFileSet, DisketteRemovedMidCopyLeavesTheOldFileAndNoWorkFile) {
  HookedRig rig("diskette A: a\ndrive C: c\nstart C:\\\n");
  rig.t.dir.file("a/WYK.EXE", std::string(30000, 'n'));
  const OldFile old(rig.t.dir, "c/KELV/WYK.EXE", 50000);
  rig.t.dos().change_directory("\\KELV");
  // The hook is set after the files are prepared and fires on the first read of the copy. That
  // block has reached the copy already, so the removal falls between reading the source and
  // finishing the target.
  rig.dos.after_read = [&](int) {
    rig.t.pc->drives().find(0)->insert_diskette(std::nullopt);  // pulled after the first block
    rig.dos.after_read = nullptr;
  };
  std::string dialog;
  rig.t.console->action([&] { dialog = test_support::screen_text(rig.t.screen()); }).key(keys::enter);  // stop
  EXPECT_THROW(transfer::copy_file_set(rig.s, {"wyk.exe"}, rig.s.attrs.bar, rig.s.attrs.normal, "A:\\"),
               InstallTerminated);
  EXPECT_NE(dialog.find("The drive does not have a disk in it!"), std::string::npos) << dialog;
  // A target opened for writing under its own name would by now be empty or half new. Finding the
  // old contents, date and folder shows that the real file was not touched before the copy was
  // complete.
  old.expect_unchanged("after the stop");
}

TEST(CopyFileSet, TypedAheadEscOrBreakStopsBeforeTheNextFile) {
  for (bool use_break : {false, true}) {
    CopyRig rig;
    rig.s.sys.machine.set_break_mode(platform::BreakMode::polled);
    rig.t.dir.file("a/ONE", "1");
    // The key or the break is there before the copy starts. ONE exists and could be copied, so its
    // absence on C: shows that the keyboard is looked at before a file is begun and not after it.
    if (use_break) rig.keys().type_ahead_break();
    else rig.keys().type_ahead(keys::esc);
    EXPECT_THROW(rig.copy({"one"}, "A:\\"), InstallTerminated);
    EXPECT_FALSE(fs::exists(rig.c("ONE")));
  }
}

// A diskette taken out while the list is copied: the test for the file meets the
// critical-error dialog; "stop" ends the installation at once, without the retry box.
TEST(CopyFileSet, StopInTheDialogWhileTestingASourceTerminatesAtOnce) {
  CopyRig rig;
  rig.t.dir.file("a/ONE", "1");
  rig.t.pc->drives().find(0)->insert_diskette(std::nullopt);
  std::string dialog;
  // The script has a single Enter, for the dialog. A retry box after it would ask for another key,
  // so an end with no keys left and a termination shows that it did not open.
  rig.keys().action([&] { dialog = rig.text(); }).key(keys::enter);  // "stop what I am trying to do."
  EXPECT_THROW(rig.copy({"one"}, "A:\\"), InstallTerminated);
  EXPECT_NE(dialog.find("The drive does not have a disk in it!"), std::string::npos) << dialog;
  EXPECT_EQ(rig.t.console->keys_left(), 0u);
  EXPECT_FALSE(fs::exists(rig.c("ONE")));
}

TEST(CopyFile, ClosesBothFilesOnErrorAndKeepsTheStamp) {
  CopyRig rig;
  make_old(rig.t.dir.file("a/SRC", "data"));
  platform::Dos& dos = rig.t.dos();
  // The source is missing here, so the copy fails at its first open. In the loop below the source
  // opens and the target cannot be made, which is the case where the source handle could be left
  // behind.
  EXPECT_THROW(transfer::copy_file(dos, "A:\\NONE", "X"), platform::DosError);
  transfer::copy_file(dos, "A:\\SRC", "COPY");
  EXPECT_EQ(stamp_of(dos, "COPY"), old_stamp);
  EXPECT_EQ(test_support::read_host_file(rig.c("COPY")), "data");
  // Every handle is free again: 240 more copies would run out of handles otherwise.
  for (int i = 0; i < 300; ++i) EXPECT_THROW(transfer::copy_file(dos, "A:\\SRC", "C:\\NODIR\\X"), platform::DosError);
  // Works only if the failures above have given back their handles.
  EXPECT_NO_THROW(transfer::copy_file(dos, "A:\\SRC", "AGAIN"));
}

// The work file takes the first free name of its series and never one of the user's
// files; with the whole series taken the copy fails and changes nothing.
TEST(CopyFile, TheWorkFileTakesTheFirstFreeNameOfItsSeries) {
  CopyRig rig;
  rig.t.dir.file("a/SRC", "new");
  platform::Dos& dos = rig.t.dos();
  std::map<std::string, std::string> users = {{"X.TXT", "old"}, {"X.$$$", "user 0"}};
  for (int n = 1; n < transfer::work_file_names - 1; ++n) {
    const std::string name = transfer::work_file_for("X.TXT", n);
    users[name] = "user " + std::to_string(n);
  }
  ASSERT_EQ(users.count("X.$98"), 1u);
  for (const auto& [name, bytes] : users) rig.t.dir.file("c/KELV/" + name, bytes);
  const auto c_files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(rig.t.dir.path() / "c" / "KELV"))
      out[e.path().filename().string()] = test_support::read_host_file(e.path());
    return out;
  };
  transfer::copy_file(dos, "A:\\SRC", "X.TXT");  // through X.$99, the last of the series
  auto after = users;
  after["X.TXT"] = "new";
  EXPECT_EQ(c_files(), after);
  rig.t.dir.file("c/KELV/X.$99", "user 99");
  after["X.$99"] = "user 99";
  rig.t.dir.file("a/SRC", "newer");
  try {
    transfer::copy_file(dos, "A:\\SRC", "X.TXT");
    ADD_FAILURE() << "a copy with every work file name taken";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::dos_code::file_exists);
  }
  EXPECT_EQ(c_files(), after);
  // A destination that bears the first work name itself is written through the next.
  transfer::copy_file(dos, "A:\\SRC", "Y.$$$");
  EXPECT_EQ(test_support::read_host_file(rig.c("Y.$$$")), "newer");
}

// Directory paths of 63 characters below the root take copies, new and replacing, with
// their work files beside them; 64 do not. Names take 8 and 3 characters, not 9 or 4,
// and a refused name leaves no work file.
TEST(CopyFile, LimitsOfTheDirectoryPathAndTheName) {
  CopyRig rig;
  rig.t.dir.file("a/SRC", "data");
  platform::Dos& dos = rig.t.dos();
  const std::string four = "ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\";  // 52 characters
  const std::string at_limit = four + "ABCDEFGH.IJ", past_limit = four + "ABCDEFGH.IJK";
  ASSERT_EQ(at_limit.size(), platform::pc::max_directory_chars);
  for (const std::string& dir : {at_limit, past_limit}) {
    std::string host = dir;
    std::replace(host.begin(), host.end(), '\\', '/');
    rig.t.dir.folder("c/" + host);
  }
  struct Case {
    std::string dest;
    uint16_t error;  // 0: copied
  };
  const Case cases[] = {
      {"C:\\" + at_limit + "\\ABCDEFGH.TXT", 0},
      {"C:\\" + at_limit + "\\ABCDEFGH.TXT", 0},  // now replacing it
      {"C:\\" + past_limit + "\\A.TXT", platform::dos_code::path_not_found},
      {"C:\\ABCDEFGH.TXT", 0},
      {"C:\\ABCDEFGHI.TXT", platform::dos_code::path_not_found},
      {"C:\\ABCDEFGH.TXTX", platform::dos_code::path_not_found},
  };
  for (const Case& c : cases) {
    uint16_t error = 0;
    try {
      transfer::copy_file(dos, "A:\\SRC", c.dest);
    } catch (const platform::DosError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error) << c.dest;
    if (!c.error) {
      EXPECT_EQ(test_support::read_all(dos, c.dest), "data") << c.dest;
    }
  }
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(rig.t.dir.path() / "c"))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), rig.t.dir.path() / "c").string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJK/ABCDEFGH.IJ/ABCDEFGH.TXT",
                                            "ABCDEFGH.TXT"}));
}

// change_dir from C:\KELV: the drive first, then the directory; when the directory
// cannot be entered, the drive that was current before is current again.
TEST(FileOps, ChangeDirAndCurrentDir) {
  struct Case {
    const char* path;
    // A case with an error also expects C:\KELV in after: a failed change must leave both drive
    // and directory as they were.
    uint16_t error;  // 0: none
    const char* after;  // current_dir afterwards
  };
  const Case cases[] = {
      {"D:\\DATA", 0, "D:\\DATA"},          {"d:\\data", 0, "D:\\DATA"},
      {"D:", 0, "D:\\"},                     {"D:.", 0, "D:\\"},
      {"SUB", 0, "C:\\KELV\\SUB"},           {"\\", 0, "C:\\"},
      {"D:\\NOWHERE", platform::dos_code::path_not_found, "C:\\KELV"},
      {"D:NOWHERE", platform::dos_code::path_not_found, "C:\\KELV"},
      {"\\NOWHERE", platform::dos_code::path_not_found, "C:\\KELV"},
      {"E:\\", platform::dos_code::invalid_drive, "C:\\KELV"},
  };
  for (const auto& c : cases) {
    // Every case starts from a new PC with C:\KELV current and D: at its root. That is why D:
    // alone and D:. both lead to D:\, and there is no E: at all for the last case.
    TestPc t("diskette A: a\ndrive C: c\ndrive D: d\nbuiltin-drive none\nstart C:\\\n");
    t.dir.folder("c/KELV/SUB");
    t.dir.folder("d/DATA");
    t.dos().change_directory("\\KELV");
    uint16_t error = 0;
    try {
      transfer::change_dir(t.dos(), c.path);
    } catch (const platform::DosError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(transfer::current_dir(t.dos()), c.after) << c.path;
    if (c.error) {
      // An empty string means the root. D: was selected for a moment in the failing D: cases, and
      // this makes sure that its own directory was not changed on the way.
      EXPECT_EQ(t.dos().current_directory(3), "") << c.path << ": D:'s directory stays";
    }
  }
}

TEST(RunCommand, DirectStartOrThroughComspec) {
  // Without the title frame the screen starts blank, so the output of the programs can be searched
  // for without other text in the way.
  InstallerRig rig("drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n", false);
  auto p = rig.t.dir.file("c/TZ.EXE", "#!/bin/sh\nprintf 'tail[%s]' \"$KELVO_TAIL\"\nexit 7\n");
  rig.t.dir.file("c/RUN.BAT", "@ECHO batch ran\r\n");
  EXPECT_EQ(transfer::run_command(rig.t.dos(), "tz.exe"), 7);
  EXPECT_NE(rig.text().find("tail[]"), std::string::npos);
  // The next output gets a row of its own and cannot join onto the earlier line.
  rig.t.screen().set_cursor({3, 0});
  EXPECT_EQ(transfer::run_command(rig.t.dos(), "TZ.EXE 0 1"), 7);
  // The tail keeps the blank between the program name and the first argument, as DOS hands it
  // over.
  EXPECT_NE(rig.text().find("tail[ 0 1]"), std::string::npos);
  rig.t.screen().set_cursor({5, 0});
  // A name without an extension is left to the command processor, which finds RUN.BAT. With the
  // extension .exe the program is started directly, so a missing one throws.
  transfer::run_command(rig.t.dos(), "run");
  EXPECT_NE(rig.text().find("batch ran"), std::string::npos);
  EXPECT_THROW(transfer::run_command(rig.t.dos(), "missing.exe"), platform::DosError);
  // With 140 KB there is too little memory to start the command processor, and run_command must
  // pass that error on.
  InstallerRig small("drive C: c\nmemory-kb 140\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n", false);
  try {
    transfer::run_command(small.t.dos(), "run");
    ADD_FAILURE() << "memory is short";
  } catch (const platform::DosError& e) {
    EXPECT_EQ(e.code(), platform::dos_code::not_enough_memory);
  }
}

// COMSPEC here is a host program that shows its tail and waits for Enter, so that the
// screen can be read while each command runs.
TEST(UnpackArchives, ExtractionScreenCommandLinesAndTheBandClearedBetweenCommands) {
  InstallerRig rig("diskette A: a\ndrive C: c\nenv COMSPEC=C:\\SHELL.COM\nstart A:\\\n");
  rig.t.dir.file("c/KELV/GANTREX.EXE", "");  // as if the commands had unpacked it
  auto shell = rig.t.dir.file("c/SHELL.COM", "#!/bin/sh\nprintf '%s' \"$KELVO_TAIL\"\nread answer\n");
  ::chmod(shell.c_str(), 0755);
  std::vector<std::string> shots;
  // One round for each command: the picture is taken while the child waits, and child_key then
  // gives the Enter to the child and not to the installer.
  for (int i = 0; i < 3; ++i)
    rig.keys().action([&] { shots.push_back(rig.text()); }).child_key(keys::enter);
  EXPECT_TRUE(transfer::unpack_archives(rig.s, "C:\\KELV"));
  ASSERT_EQ(shots.size(), 3u);
  const char* const lines[] = {" /C lha x gantrex C:\\KELV\\ -m -c", " /C lha x findorax C:\\KELV\\ -m -c",
                               " /C lha x tz C:\\KELV\\ -m -c"};
  for (int i = 0; i < 3; ++i) {
    std::string with_line = expected(extraction_screen);
    // Finds where row 9 begins by stepping over nine line ends. The expected command tail is
    // inserted there, as the first row of the band is where each command starts to write.
    const std::size_t row9 = [&] {
      std::size_t at = 0;
      for (int r = 0; r < 9; ++r) at = with_line.find('\n', at) + 1;
      return at;
    }();
    with_line.insert(row9, lines[i]);
    // Each picture may hold its own command line only. A line left over from the command before
    // would show as a difference, so this also proves that the band was cleared and the cursor put
    // back.
    EXPECT_EQ(screen_diff(shots[static_cast<std::size_t>(i)], with_line), "") << i;
  }
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

TEST(UnpackArchives, ComspecThatCannotStartClosesTheWindowsAndFails) {
  InstallerRig rig("diskette A: a\ndrive C: c\nenv COMSPEC=C:\\NONE.COM\nstart A:\\\n");
  const std::string before = rig.text();
  // The failure comes back as false and not as an exception, and the screen must look as it did
  // before, so that the caller can draw its own message on it.
  EXPECT_FALSE(transfer::unpack_archives(rig.s, "C:\\KELV"));
  EXPECT_EQ(rig.text(), before);
  EXPECT_EQ(rig.s.windows.current_window(), screen::window_no::main);
}

}  // namespace

namespace {

TEST(SourceAndTarget, QuestionWelcomeAndSpaceMessageScreens) {
  // C: has exactly the 1,600,160 bytes that the welcome screen names, and that is still too
  // little: the free space must be greater, as D: with 1,600,161 shows in the tests below.
  // Starting on C: brings the question about the source drive, which does not come when the start
  // is on A:.
  TestPc t("diskette-drives 2\ndiskette A: a\ndrive C: c free=1600160\nbuiltin-drive none\nstart C:\\\n");
  for (const char* f : {"a/INSTALL.EXE", "a/KELV.EXE", "a/TESSELOR.EXE", "a/TOLVIAN.RES"}) t.dir.file(f, "x");
  std::string question, welcome, space, again;
  t.console->action([&] { question = test_support::screen_text(t.screen()); })
      .key(keys::enter)  // A:
      .action([&] { welcome = test_support::screen_text(t.screen()); })
      .key(keys::enter)  // C:, too small
      .action([&] { space = test_support::screen_text(t.screen()); })
      .key(keys::enter)
      .action([&] { again = test_support::screen_text(t.screen()); })
      .key(keys::esc);
  EXPECT_THROW(run_installer(t.pc->services()), InstallTerminated);
  EXPECT_EQ(screen_diff(question, expected(source_question_screen)), "");
  EXPECT_EQ(screen_diff(welcome, expected(welcome_screen)), "");
  EXPECT_EQ(screen_diff(space, expected(space_message_screen)), "");
  // The picture equals the first welcome screen in full, so nothing of the message remains and the
  // bar is back where it began.
  EXPECT_EQ(screen_diff(again, expected(welcome_screen)), "") << "the message blanked, the menu anew";
  EXPECT_EQ(t.console->keys_left(), 0u);
}

// The target choice leaves the chosen root current, also after a rejected drive, and
// whatever directory of that drive was current before.
TEST(SourceAndTarget, TheChosenTargetRootIsCurrent) {
  InstallerRig rig("diskette-drives 2\ndiskette A: a\ndrive C: c free=1600160\ndrive D: d free=1600161\n"
                   "builtin-drive none\nstart A:\\\n");
  // D: gets a current directory other than its root, and A: is made current again. If the choice
  // merely selected the drive, D:\DATA would be current afterwards and the last check would fail.
  rig.t.dir.folder("d/DATA");
  rig.t.dos().select_drive(3);
  rig.t.dos().change_directory("\\DATA");
  rig.t.dos().select_drive(0);
  // The second Enter only leaves the space message. The menu then starts again at C:, so one Down
  // is needed to reach D:.
  rig.keys().key(keys::enter).key(keys::enter).key(keys::down).key(keys::enter);  // C: (too small), D:
  EXPECT_EQ(transfer::choose_target(rig.s, {"C:", "D:"}), "D:\\");
  EXPECT_EQ(transfer::current_dir(rig.t.dos()), "D:\\");
  EXPECT_EQ(rig.t.console->keys_left(), 0u);
}

// Any key goes on from the space message, Esc and keys without a character included:
// the welcome screen and the drive menu come back, with the bar on the first drive.
TEST(SourceAndTarget, EveryKeyAtTheSpaceMessageBringsTheMenuBack) {
  for (platform::Key k : {keys::esc, keys::f10, keys::ch('x')}) {
    TestPc t("diskette-drives 2\ndiskette A: a\ndrive C: c free=1600160\ndrive D: d free=1600161\n"
             "builtin-drive none\nstart A:\\\n");
    for (const char* f : {"a/INSTALL.EXE", "a/KELV.EXE", "a/TESSELOR.EXE", "a/TOLVIAN.RES"}) t.dir.file(f, "x");
    std::string again;
    // The start is on A:, so the first key already belongs to the target menu.
    t.console->key(keys::enter)  // C:, too small
        .key(k)
        .action([&] { again = test_support::screen_text(t.screen()); })
        .key(keys::down).key(keys::enter)  // D:
        .key(keys::esc);                   // at the System Disk prompt
    EXPECT_THROW(run_installer(t.pc->services()), InstallTerminated);
    EXPECT_EQ(t.console->keys_left(), 0u) << k.scan;
    EXPECT_NE(again.find("Welcome to Kelvo.  This system needs 1,600,160 bytes of disk space"), std::string::npos) << again;
    EXPECT_EQ(again.find("There is not enough space"), std::string::npos) << again;
    // The directory appears on D: only if Down and Enter went to a fresh menu. A key that had
    // ended the program, or a bar left in another place, would not have led here.
    EXPECT_TRUE(fs::is_directory(t.dir.path() / "d" / "KELV")) << "D: was taken after the message";
  }
}

}  // namespace
