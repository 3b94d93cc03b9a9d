// The drive as a sealed boundary: links inside, outside, to an ancestor, dangling, to
// FIFOs, sockets and devices, through every DOS call that reads, lists, creates,
// replaces, renames and deletes; the same lookups through the kernel and the walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <functional>
#include <optional>

#include "install/dirload/directory_walk.h"
#include "install/dirload/fact_file.h"
#include "install/flow/abort.h"
#include "install/program.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/pc/host/beneath.h"
#include "tests/support/dos_calls.h"
#include "tests/support/install_keys.h"
#include "tests/support/installer_rig.h"
#include "tests/support/lzh_writer.h"
#include "tests/support/test_pc.h"
#include "tests/support/tree_lines.h"

namespace {

using namespace platform;
using test_support::TestPc;
using test_support::error_of;
using test_support::find_all;
using test_support::read_all;
namespace fs = std::filesystem;
namespace keys = platform::console::keys;

void write_new(Dos& dos, const std::string& path, const std::string& text) {
  int h = dos.create(path, file_attr::normal);
  dos.write(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  dos.close(h);
}

void link(const std::string& target, const fs::path& at) { fs::create_symlink(target, at); }

// Every host file outside the drive folder c/, with its bytes: what must not change.
std::map<std::string, std::string> outside_files(const fs::path& top) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(top / "outside"); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) out[it->path().string()] = test_support::read_host_file(it->path());
  return out;
}

// c/ holds one of each kind of link and special file; outside/ lies next to it.
struct LinkedDrive : TestPc {
  LinkedDrive() : TestPc("diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n") {
    const fs::path c = dir.path() / "c";
    dir.file("outside/SECRET.TXT", "secret");
    dir.file("c/SUB/REAL.TXT", "real");
    link("SUB/REAL.TXT", c / "INSIDE.TXT");
    link("../INSIDE.TXT", c / "SUB" / "UPREAL.TXT");  // a link to a link
    link("../outside/SECRET.TXT", c / "OUTREL.TXT");
    link((dir.path() / "outside" / "SECRET.TXT").string(), c / "OUTABS.TXT");
    link("SUB/../../outside/SECRET.TXT", c / "SNEAKY.TXT");
    link("NOWHERE.TXT", c / "DANGLE.TXT");
    link("../outside/NEW.TXT", c / "OUTNEW.TXT");
    link("LOOPB", c / "LOOPA");
    link("LOOPA", c / "LOOPB");
    link("/dev/zero", c / "ZERO");
    link(".", c / "SELF");
    link("..", c / "SUB" / "UP");
    link("../outside", c / "OUTDIR");
    link("SUB", c / "SIBLING");
    ::mkfifo((c / "PIPE").c_str(), 0644);
    link("PIPE", c / "TOPIPE");  // inside the drive, to a FIFO
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (c / "SOCK").string();
    if (sock_path.size() < sizeof addr.sun_path) {
      std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
      ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    before = outside_files(dir.path());
  }
  ~LinkedDrive() { ::close(sock); }
  int sock = -1;
  std::map<std::string, std::string> before;
};

TEST(Boundary, OnlyFilesAndFoldersBeneathTheDriveAreListed) {
  LinkedDrive t;
  // SIBLING, a link to SUB, leads there by name but is not listed: every folder once.
  EXPECT_EQ(find_all(t.dos(), "C:\\*.*"), (std::vector<std::string>{"INSIDE.TXT", "SUB"}));
  EXPECT_EQ(find_all(t.dos(), "C:\\SIBLING", file_attr::directory), std::vector<std::string>{});
  EXPECT_EQ(find_all(t.dos(), "C:\\SUB\\*.*"), (std::vector<std::string>{".", "..", "REAL.TXT", "UPREAL.TXT"}));
  EXPECT_EQ(find_all(t.dos(), "C:\\SIBLING\\*.*"), (std::vector<std::string>{".", "..", "REAL.TXT", "UPREAL.TXT"}));
}

// Every name that is no DOS entry: not found for reading and deleting, and a file or
// folder of that name is never made through it (05h), the host entry staying as it was.
TEST(Boundary, LinksLeadingOutAndSpecialFilesAreNotThereAndNeverWrittenThrough) {
  const char* names[] = {"OUTREL.TXT", "OUTABS.TXT", "SNEAKY.TXT", "OUTNEW.TXT", "DANGLE.TXT",
                         "LOOPA",      "ZERO",       "PIPE",       "TOPIPE",     "SOCK",       "OUTDIR"};
  for (const char* name : names) {
    LinkedDrive t;
    Dos& dos = t.dos();
    const std::string path = std::string("C:\\") + name;
    const fs::path host = t.dir.path() / "c" / name;
    const auto kind = fs::symlink_status(host).type();
    write_new(dos, "C:\\MINE.TXT", "mine");
    EXPECT_EQ(error_of([&] { read_all(dos, path); }), 0x02) << name;
    EXPECT_EQ(error_of([&] { dos.file_attributes(path); }), 0x02) << name;
    EXPECT_EQ(error_of([&] { write_new(dos, path, "evil"); }), 0x05) << name;
    EXPECT_EQ(error_of([&] { dos.rename_file("C:\\MINE.TXT", path); }), 0x05) << name;
    EXPECT_EQ(error_of([&] { dos.delete_file(path); }), 0x02) << name;
    EXPECT_EQ(error_of([&] { dos.change_directory(path); }), 0x03) << name;
    EXPECT_EQ(error_of([&] { dos.make_directory(path); }), 0x05) << name;
    EXPECT_EQ(error_of([&] { dos.exec(path, ""); }), 0x02) << name;
    EXPECT_EQ(outside_files(t.dir.path()), t.before) << name;
    EXPECT_FALSE(fs::exists(t.dir.path() / "outside" / "NEW.TXT")) << name;
    EXPECT_EQ(fs::symlink_status(host).type(), kind) << name;
  }
}

// Devices are no DOS entries even where a drive holds them: nothing streams for ever.
TEST(Boundary, DevicesAreNeitherListedNorOpened) {
  TestPc t("diskette A: a\ndrive C: c\ndrive D: /dev\nstart C:\\\n");
  for (const auto& name : find_all(t.dos(), "D:\\*.*", 0)) ADD_FAILURE() << "listed: " << name;
  for (const char* name : {"D:\\NULL", "D:\\ZERO", "D:\\TTY", "D:\\URANDOM"})
    EXPECT_EQ(error_of([&] { read_all(t.dos(), name); }), 0x02) << name;
}

TEST(Boundary, ALinkInsideTheDriveWorksAsWhatItPointsTo) {
  LinkedDrive t;
  Dos& dos = t.dos();
  EXPECT_EQ(read_all(dos, "C:\\INSIDE.TXT"), "real");
  EXPECT_EQ(read_all(dos, "C:\\SUB\\UPREAL.TXT"), "real");
  EXPECT_EQ(read_all(dos, "C:\\SIBLING\\REAL.TXT"), "real");
  write_new(dos, "C:\\INSIDE.TXT", "replaced");  // replacing writes the file it points to
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/SUB/REAL.TXT"), "replaced");
  dos.change_directory("\\SIBLING");
  EXPECT_EQ(dos.current_directory(2), "SIBLING");
  EXPECT_EQ(read_all(dos, "REAL.TXT"), "replaced");
  dos.change_directory("\\");
  dos.delete_file("C:\\INSIDE.TXT");  // the link goes, the file stays
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(t.dir.path() / "c/INSIDE.TXT")));
  EXPECT_TRUE(fs::exists(t.dir.path() / "c/SUB/REAL.TXT"));
}

// A file to read is opened by the one name that settles it (the upper-case spelling, in
// a folder not listed) where that name is a regular file; any other kind under that
// name (a FIFO, a folder), and every name of a listed folder (a FIFO put in a listed
// file's place), is looked up as every name is: nothing hangs, and another spelling
// that is a file counts.
TEST(Boundary, AFileIsReadByTheNameThatSettlesItOrLookedUpAsAnyName) {
  TestPc t("diskette A: a\ndrive C: c\nstart C:\\\n");
  const fs::path c = t.dir.folder("c");
  ASSERT_EQ(::mkfifo((c / "DATA.TXT").c_str(), 0600), 0);
  t.dir.file("c/data.txt", "the file");
  t.dir.folder("c/SUB");
  t.dir.file("c/sub", "no folder");
  t.dir.file("c/listed.txt", "listed");
  Dos& dos = t.dos();
  EXPECT_EQ(read_all(dos, "C:\\DATA.TXT"), "the file");
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\SUB"); }), dos_code::access_denied);  // the folder counts first
  EXPECT_EQ(find_all(dos, "C:\\*.TXT"), (std::vector<std::string>{"DATA.TXT", "LISTED.TXT"}));
  EXPECT_EQ(read_all(dos, "C:\\LISTED.TXT"), "listed");
  fs::remove(c / "listed.txt");
  ASSERT_EQ(::mkfifo((c / "listed.txt").c_str(), 0600), 0);
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\LISTED.TXT"); }), dos_code::file_not_found);
}

TEST(Boundary, ALinkBackToAFolderOnTheWayIsNoFolder) {
  LinkedDrive t;
  Dos& dos = t.dos();
  EXPECT_EQ(error_of([&] { dos.change_directory("\\SELF"); }), 0x03);
  EXPECT_EQ(error_of([&] { dos.change_directory("\\SUB\\UP"); }), 0x03);
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\SELF\\INSIDE.TXT"); }), 0x03);
  // Through a sibling link the folders on the way are the DOS path's: SIBLING is SUB.
  t.dir.folder("c/SUB/DEEP");
  link("../../SIBLING", t.dir.path() / "c/SUB/DEEP/BACK");
  EXPECT_EQ(find_all(dos, "C:\\SIBLING\\DEEP\\*.*"), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(error_of([&] { dos.change_directory("\\SIBLING\\DEEP\\BACK"); }), 0x03);
  // Reached through a link, a folder's host parent need not be on its DOS path: C:\A\L
  // is B\C, whose ".." is B, a folder of its own there.
  t.dir.folder("c/A");
  t.dir.folder("c/B/C");
  link("../B/C", t.dir.path() / "c/A/L");
  link("..", t.dir.path() / "c/B/C/UP");
  EXPECT_EQ(find_all(dos, "C:\\A\\L\\UP\\*.*"), (std::vector<std::string>{".", ".."}));  // C is on the way
  dos.change_directory("\\A\\L");
  dos.change_directory("UP");
  EXPECT_EQ(dos.current_directory(2), "A\\L\\UP");
  EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", ".."}));
}

// Directory loading over loops ends, and its tree holds every real folder once.
TEST(Boundary, DirectoryLoadingOverLinkLoopsRecordsEveryRealFolderOnce) {
  test_support::InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n");
  const fs::path d = rig.t.dir.folder("d");
  rig.t.dir.folder("d/A/B");
  rig.t.dir.folder("outside/X/Y");
  link(".", d / "SELF");
  link("..", d / "A" / "UP");
  link("../..", d / "A" / "B" / "TOP");
  link("../../A", d / "A" / "B" / "ABOVE");
  link("../outside", d / "OUT");
  link((rig.t.dir.path() / "outside").string(), d / "OUTABS");
  install::dirload::load_one_drive(rig.s, "D:\\", 0x78);
  install::FactDb only;
  only.trees = rig.s.db.trees;
  EXPECT_EQ(install::dirload::write_facts(only),
            "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"A\",2,\"D:\\\\A\",[tree(\"B\",3,\"D:\\\\A\\\\B\",[])])])])\r\n");
}

// The folders below path as a plain search shows them, every entry looked at, each
// entered by its whole path: the lines of every folder and its subfolders (the last
// listed first, as the walk records them), sorted.
void plain_walk(Dos& dos, const std::string& path, std::vector<std::string>& lines) {
  std::vector<std::string> names;
  FindState st;
  try {
    for (auto e = dos.find_first(path + "\\*.*", file_attr::directory, st);; e = dos.find_next(st)) {
      if (e.attr == file_attr::directory && e.name != "." && e.name != "..") names.push_back(dos_upper(e.name));
      if (!st.more()) break;
    }
  } catch (const DosError&) {
  }
  std::string line = (path.size() == 2 ? path + "\\" : path) + ":";
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string child = path + "\\" + *it;
    try {
      dos.change_directory(child);
    } catch (const DosError&) {
      continue;
    }
    line += " " + *it;
    plain_walk(dos, child, lines);
  }
  lines.push_back(line);
  if (path.size() == 2) std::sort(lines.begin(), lines.end());
}

// The walk reads only what it needs of each folder (a folder with no subfolder not at
// all): over a tree of every kind of entry it finds what a plain search finds.
TEST(Boundary, TheWalkFindsTheFoldersAPlainSearchFinds) {
  test_support::InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n");
  const fs::path d = rig.t.dir.folder("d");
  std::mt19937 rng(1994);
  const char* const names[] = {"abc", "ABC", "Abc", "x1", "X1", "m\xC3\xBAsica", "a long name", "DATA.OLD", "d"};
  std::vector<fs::path> folders = {d};
  for (int k = 0; k < 600; ++k) {
    const fs::path at = folders[rng() % folders.size()];
    const fs::path name = at / (std::string(names[rng() % std::size(names)]) + std::to_string(rng() % 20));
    if (fs::exists(fs::symlink_status(name))) continue;
    switch (rng() % 8) {
      case 0: rig.t.dir.file(fs::relative(name, rig.t.dir.path()).string(), "file"); break;
      case 1: link(fs::relative(folders[rng() % folders.size()], at).string(), name); break;  // to a folder
      case 2: ::mkfifo(name.c_str(), 0644); break;
      default: fs::create_directory(name), folders.push_back(name);
    }
  }
  // A folder and a file of one DOS name: the file's host name sorts first and counts.
  fs::create_directory(d / "twin");
  rig.t.dir.file("d/TWIN", "file");
  fs::create_directory(d / "twin" / "BELOW");
  std::vector<std::string> plain;
  plain_walk(rig.t.dos(), "D:", plain);
  install::dirload::load_one_drive(rig.s, "D:\\", 0x78);
  EXPECT_GT(plain.size(), 100u);
  EXPECT_EQ(test_support::tree_lines(rig.s.db), plain);
}

// A folder on the way mounted again below itself is no way on: the walk enters every
// real folder once. Mounting needs a mount namespace of its own, made in a child.
TEST(Boundary, AFolderMountedBelowItselfIsEnteredOnce) {
  test_support::InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n");
  const fs::path d = rig.t.dir.folder("d");
  rig.t.dir.folder("d/A/B/LOOP");
  rig.t.dir.folder("d/A/LEAF");
  const fs::path result = rig.t.dir.path() / "trees";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (::mount(d.c_str(), (d / "A" / "B" / "LOOP").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    // The loop is really there: the host shows the drive again below itself.
    if (!fs::exists(d / "A" / "B" / "LOOP" / "A" / "LEAF")) _exit(3);
    install::dirload::load_one_drive(rig.s, "D:\\", 0x78);
    install::FactDb only;
    only.trees = rig.s.db.trees;
    std::ofstream(result) << install::dirload::write_facts(only);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::read_host_file(result),
            "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"A\",2,\"D:\\\\A\",[tree(\"LEAF\",3,\"D:\\\\A\\\\LEAF\",[]),"
            "tree(\"B\",4,\"D:\\\\A\\\\B\",[])])])])\r\n");
}

// Another process changes the tree while the walk reads it, or after the PC looked at
// it before: the walk still finds what a plain search finds afterwards. Each case's
// change is made before the walk, or in the first DOS call the walk makes with the
// named folder current, and says whether its case came about.
struct ChangedTreeCase {
  const char* what;
  std::function<void(test_support::InstallerRig&)> before;  // ahead of the walk
  const char* at;                                          // the current folder of the change
  std::function<bool(const fs::path& d)> change;           // true when the fault's case came about
};

TEST(Boundary, TheWalkOverATreeAnotherProcessChangesFindsWhatAPlainSearchFindsAfter) {
  // Where the host lists a name of a folder, in its own order.
  auto place = [](const fs::path& folder, const std::string& name) {
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(folder)) order.push_back(e.path().filename().string());
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  std::string there;  // the folder in C2 that was there before, OLD unless a case renames it
  // A folder made in C2 that the host lists at most `before` places in, and before that one.
  auto make_listed_first = [&](const fs::path& d, long before) {
    const fs::path c2 = d / "P" / "C2";
    for (int k = 0; k < 500; ++k) {
      const fs::path made = c2 / ("NEW" + std::to_string(k));
      fs::create_directory(made);
      const long at = place(c2, made.filename().string());
      if (at < before && at < place(c2, there)) return true;
      fs::remove(made);
    }
    return false;
  };
  const ChangedTreeCase cases[] = {
      {"a plain search took the subfolders' stats, then each got a folder",
       [](test_support::InstallerRig& rig) { find_all(rig.t.dos(), "D:\\P\\*.*", file_attr::directory); }, "",
       [](const fs::path& d) {
         fs::create_directory(d / "P" / "C1" / "NEW");
         fs::create_directory(d / "P" / "C2" / "NEW");
         return true;
       }},
      {"an entry with attributes of its own, and a folder made in a listed one meanwhile",
       [](test_support::InstallerRig& rig) {
         rig.t.dir.file("d/HIDDEN.TXT", "h");
         rig.t.dos().set_file_attributes("D:\\HIDDEN.TXT", file_attr::hidden);
       },
       "P\\C2", [](const fs::path& d) { return fs::create_directory(d / "P" / "C1" / "NEW"); }},
      {"a folder made between entering and listing, listed before the one there",
       [](test_support::InstallerRig&) {}, "P\\C2",
       [&](const fs::path& d) { return make_listed_first(d, 1000); }},
      {"the same in a folder too wide for one reading, the one there read later",
       [&](test_support::InstallerRig& rig) {
         const fs::path c2 = rig.t.dir.path() / "d" / "P" / "C2";
         for (int k = 0; k < 3000; ++k) std::ofstream(c2 / ("F" + std::to_string(k)));
         for (int k = 0; k < 100 && place(c2, there) < 2000; ++k) {
           const std::string next = "OLD" + std::to_string(k);
           fs::rename(c2 / there, c2 / next);
           there = next;
         }
       },
       "P\\C2", [&](const fs::path& d) { return place(d / "P" / "C2", there) >= 2000 && make_listed_first(d, 300); }},
  };
  std::vector<std::string> not_reached;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    there = "OLD";
    test_support::InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n");
    const fs::path d = rig.t.dir.folder("d");
    rig.t.dir.folder("d/P/C1");
    rig.t.dir.folder("d/P/C2/OLD");
    k.before(rig);
    std::optional<bool> came_about;
    if (!*k.at) came_about = k.change(d);
    auto& dos = rig.t.dos();
    const auto kept = dos.on_call;
    dos.on_call = [&] {
      if (kept) kept();
      if (!came_about && dos.current_directory(3) == k.at) came_about = k.change(d);
    };
    install::dirload::load_one_drive(rig.s, "D:\\", 0x78);
    dos.on_call = kept;
    ASSERT_TRUE(came_about.has_value());
    if (!*came_about) {
      not_reached.push_back(k.what);  // this host lists a new folder after the others
      continue;
    }
    std::vector<std::string> plain;
    plain_walk(dos, "D:", plain);
    EXPECT_EQ(test_support::tree_lines(rig.s.db), plain);
    EXPECT_NE(std::find_if(plain.begin(), plain.end(), [](const std::string& l) { return l.find("NEW") != std::string::npos; }),
              plain.end());
  }
  if (!not_reached.empty()) GTEST_SKIP() << "not come about on this host: " << not_reached.front();
}

// After the walk a whole path to a folder spelt twice finds the spelling that sorts
// first now, which another process made before the walk listed the folder (an index
// the PC took before the walk holds only the other).
TEST(Boundary, AfterTheWalkAPathFindsTheTwinItsListingFound) {
  test_support::InstallerRig rig("diskette A: a\ninserted A: none\ndrive C: c\ndrive D: d\nstart C:\\\n");
  rig.t.dir.folder("d/F/abc/LOWER");
  auto& dos = rig.t.dos();
  EXPECT_EQ(error_of([&] { read_all(dos, "D:\\F\\NONE.TXT"); }), 0x02);  // F is read and its names kept
  rig.t.dir.folder("d/F/ABC/UPPER");
  install::dirload::load_one_drive(rig.s, "D:\\", 0x78);
  install::FactDb only;
  only.trees = rig.s.db.trees;
  EXPECT_EQ(install::dirload::write_facts(only),
            "trees([tree(\"D:\\\\\",1,\"D:\\\\\",[tree(\"F\",2,\"D:\\\\F\",[tree(\"ABC\",3,\"D:\\\\F\\\\ABC\",[tree(\"UPPER\",4,"
            "\"D:\\\\F\\\\ABC\\\\UPPER\",[])])])])])\r\n");
  dos.change_directory("D:\\F\\ABC");
  EXPECT_EQ(find_all(dos, "D:*.*"), (std::vector<std::string>{".", "..", "UPPER"}));
}

// The kernel's openat2 and the walk that stands in for it agree on every case.
struct BeneathCase {
  const char* path;
  int flags;
  int error;  // 0: opens
};

TEST(Boundary, OpenBeneathAndTheWalkAgree) {
  LinkedDrive t;
  const fs::path c = t.dir.path() / "c";
  const BeneathCase cases[] = {
      {"INSIDE.TXT", O_RDONLY, 0},         {"SUB/UPREAL.TXT", O_RDONLY, 0},   {"SUB/../INSIDE.TXT", O_RDONLY, 0},
      {"SELF/SELF/INSIDE.TXT", O_RDONLY, 0}, {"SIBLING/UP/SUB", O_PATH, 0},   {"", O_PATH, 0},
      {"OUTREL.TXT", O_RDONLY, EXDEV},     {"OUTABS.TXT", O_RDONLY, EXDEV},   {"SNEAKY.TXT", O_RDONLY, EXDEV},
      {"OUTDIR/SECRET.TXT", O_RDONLY, EXDEV}, {"..", O_PATH, EXDEV},         {"SUB/../../c", O_PATH, EXDEV},
      {"OUTNEW.TXT", O_WRONLY | O_CREAT, EXDEV}, {"ZERO", O_PATH, EXDEV},     {"DANGLE.TXT", O_RDONLY, ENOENT},
      {"LOOPA", O_RDONLY, ELOOP},          {"INSIDE.TXT/X", O_RDONLY, ENOTDIR},
      {"SIBLING", O_PATH | O_DIRECTORY, 0}, {"SIBLING", O_RDONLY | O_DIRECTORY, 0},
      {"INSIDE.TXT", O_PATH | O_DIRECTORY, ENOTDIR}, {"OUTDIR", O_RDONLY | O_DIRECTORY, EXDEV},
      {"PIPE", O_PATH, 0},                 {"SUB/UP/SUB/UP/INSIDE.TXT", O_RDONLY, 0},
  };
  platform::pc::UniqueFd root(::open(c.c_str(), O_PATH | O_DIRECTORY));
  using Opener = int (*)(int, const std::string&, int, mode_t);
  for (Opener open : {static_cast<Opener>(platform::pc::open_beneath), static_cast<Opener>(platform::pc::open_beneath_walk)}) {
    for (const auto& k : cases) {
      errno = 0;
      platform::pc::UniqueFd fd(open(root.get(), k.path, k.flags, 0644));
      EXPECT_EQ(fd.valid() ? 0 : errno, k.error) << k.path << (open == &platform::pc::open_beneath ? " (kernel)" : " (walk)");
    }
  }
  EXPECT_FALSE(fs::exists(t.dir.path() / "outside" / "NEW.TXT"));
}

}  // namespace

namespace {

struct LhaRun {
  uint8_t code;
  std::string screen;
};

LhaRun run_lha(TestPc& t, const std::string& archive_bytes) {
  t.dir.file("a/TEST.LZH", archive_bytes);
  t.dir.folder("c/KELV");
  t.dos().resize_own_block(256);
  t.dos().select_drive(0);
  const uint8_t code = t.dos().exec("Z:\\COMMAND.COM", " /C lha x TEST C:\\KELV\\ -m -c");
  return {code, test_support::screen_text(t.screen())};
}

const char* const lha_machine = "diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart C:\\\n";

TEST(Boundary, LhaLandsMembersBeneathTheDestinationWhateverLinksItHolds) {
  TestPc t(lha_machine);
  t.dir.file("outside/KEEP.TXT", "keep");
  t.dir.folder("c/KELV");
  link("../../outside", t.dir.path() / "c/KELV/SUB");
  link("../../outside/KEEP.TXT", t.dir.path() / "c/KELV/KEEP.TXT");
  t.dir.folder("c/OTHER");
  link("../OTHER", t.dir.path() / "c/KELV/IN");  // inside the drive, but not beneath the destination
  auto r = run_lha(t, test_support::lzh_archive({{"SUB\\EVIL.TXT", "evil"},
                                                 {"KEEP.TXT", "evil"},
                                                 {"IN\\ASIDE.TXT", "aside"},
                                                 {"GOOD.TXT", "good"}}));
  EXPECT_NE(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("cannot make the folder of C:\\KELV\\SUB\\EVIL.TXT"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("cannot make the folder of C:\\KELV\\IN\\ASIDE.TXT"), std::string::npos) << r.screen;
  EXPECT_FALSE(fs::exists(t.dir.path() / "c/OTHER/ASIDE.TXT"));
  EXPECT_NE(r.screen.find("C:\\KELV\\KEEP.TXT not extracted"), std::string::npos) << r.screen;
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "c/KELV/GOOD.TXT"), "good");
  EXPECT_FALSE(fs::exists(t.dir.path() / "outside/EVIL.TXT"));
  EXPECT_EQ(test_support::read_host_file(t.dir.path() / "outside/KEEP.TXT"), "keep");
  EXPECT_TRUE(fs::is_symlink(t.dir.path() / "c/KELV/KEEP.TXT"));
}

// DOS names stay DOS names: a call that makes a name refuses one that is no 8.3 name.
TEST(Boundary, NamesThatAreNoDosNamesAreNeverMade) {
  const char* bad[] = {"*.EXE", "A?B.TXT", "A B.TXT", "A.B.C", "TOOLONGNAME.TXT", "X.LONG", ".HID"};
  for (const char* name : bad) {
    TestPc t(lha_machine);
    Dos& dos = t.dos();
    write_new(dos, "C:\\OLD.TXT", "old");
    const std::string path = std::string("C:\\") + name;
    EXPECT_EQ(error_of([&] { dos.rename_file("C:\\OLD.TXT", path); }), 0x03) << name;
    EXPECT_EQ(error_of([&] { dos.create(path, 0); }), 0x03) << name;
    EXPECT_EQ(error_of([&] { dos.make_directory(path); }), 0x03) << name;
    auto r = run_lha(t, test_support::lzh_archive({{name, "member"}, {"GOOD.TXT", "good"}}));
    EXPECT_NE(r.code, 0) << name;
    EXPECT_NE(r.screen.find("not extracted"), std::string::npos) << name << "\n" << r.screen;
    std::vector<std::string> host;
    for (const auto& e : fs::recursive_directory_iterator(t.dir.path() / "c")) host.push_back(e.path().filename());
    std::sort(host.begin(), host.end());
    EXPECT_EQ(host, (std::vector<std::string>{"GOOD.TXT", "KELV", "OLD.TXT"})) << name;
  }
}

// Free space as DOS keeps it: what the files written now hold, whatever was deleted or cut.
TEST(Boundary, DeletingAndTruncatingGiveFreeSpaceBack) {
  TestPc t("diskette A: a\ndrive C: c free=100\nstart C:\\\n");
  t.dir.file("c/OLD.TXT", std::string(30, 'o'));
  Dos& dos = t.dos();
  auto free_bytes = [&] {
    DiskFree f = dos.free_space(2);
    return uint64_t{f.available_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
  };
  auto write = [&](const std::string& path, std::size_t n) {
    int h = dos.create(path, 0);
    const std::string data(n, 'x');
    const std::size_t done = dos.write(h, std::span(reinterpret_cast<const uint8_t*>(data.data()), n));
    dos.close(h);
    return done;
  };
  EXPECT_EQ(write("C:\\A.DAT", 60), 60u);
  EXPECT_EQ(free_bytes(), 40u);
  EXPECT_EQ(write("C:\\B.DAT", 60), 40u);  // the disk is full
  EXPECT_EQ(free_bytes(), 0u);
  dos.delete_file("C:\\A.DAT");
  EXPECT_EQ(free_bytes(), 60u);
  EXPECT_EQ(write("C:\\B.DAT", 60), 60u);  // the retried copy: create cuts B.DAT's 40 bytes first
  EXPECT_EQ(free_bytes(), 40u);
  dos.delete_file("C:\\OLD.TXT");  // a file that was there gives its bytes back too, as on DOS
  EXPECT_EQ(free_bytes(), 70u);
  link("B.DAT", t.dir.path() / "c/LINK.DAT");
  dos.delete_file("C:\\LINK.DAT");  // a link frees nothing: its file stays
  EXPECT_EQ(free_bytes(), 70u);
}

}  // namespace

namespace {

// A whole installation over diskettes and a C: that hold links leading out of them and
// loops back: not a byte outside is read or written, and Kelvo is installed.
TEST(Boundary, AWholeInstallationOverLinksLeadingOutStaysInside) {
  std::string profile = "display colour\ndiskette-drives 2\n";
  for (int n = 1; n <= 4; ++n) profile += "diskette A: disk" + std::to_string(n) + "\n";
  TestPc t(profile + "drive C: c free=2000000\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n");
  const fs::path top = t.dir.path();
  int n = 1;
  for (const char* disk : {"install", "system", "support1", "support2"})
    fs::copy(fs::path(KELVO_DISKETTES_DIR) / disk, top / ("disk" + std::to_string(n++)),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  t.dir.file("outside/README", "the outside README");
  t.dir.file("outside/AUTOEXEC.BAT", "@echo outside\r\n");
  fs::remove(top / "disk1/README");
  link("../outside/README", top / "disk1/README");
  link("/etc", top / "disk2/ETC");
  link("..", top / "disk3/UP");
  link("../outside", top / "disk4/OUT");
  t.dir.file("c/IO.SYS", "");
  t.dir.file("c/CONFIG.SYS", "files=10\r\n");
  link("../outside/AUTOEXEC.BAT", top / "c/AUTOEXEC.BAT");
  t.dir.folder("c/KELV");
  link(".", top / "c/KELV/SELF");
  link("../..", top / "c/KELV/ROOT");
  const auto before = outside_files(top);
  auto swap = [&] { t.pc->drives().find(0)->next_diskette(); };
  test_support::install_keys_to_database_manager(*t.console, swap)
      .key(keys::enter);  // the Quick Tour: no README offer, the README being a link out
  try {
    install::run_installer(t.pc->services());
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << test_support::screen_text(t.screen());
  }
  EXPECT_EQ(t.console->keys_left(), 0u);
  EXPECT_EQ(outside_files(top), before);
  EXPECT_TRUE(fs::is_symlink(top / "c/AUTOEXEC.BAT"));
  EXPECT_TRUE(fs::exists(top / "c/KELV/GANTREX.EXE"));
  const std::string brolk = test_support::read_host_file(top / "c/KELV/BROLK.DBA");
  EXPECT_EQ(brolk.find("SELF"), std::string::npos) << brolk;
  EXPECT_EQ(brolk.find("ROOT"), std::string::npos) << brolk;
  EXPECT_EQ(brolk.find("outside"), std::string::npos) << brolk;
  EXPECT_NE(test_support::screen_text(t.screen()).find("typing in KELV"), std::string::npos)
      << test_support::screen_text(t.screen());
}

}  // namespace

namespace {

// Lower-case host names in a folder that has not changed for a while are looked up from
// what one reading of it gave; any change to the folder is seen at once.
TEST(Boundary, LowerCaseNamesOfAnUnchangedFolderAndItsChanges) {
  TestPc t("diskette A: a\ndrive C: c\nstart C:\\\n");
  const fs::path old = t.dir.folder("c/old");
  t.dir.file("c/old/readme.txt", "read me");
  auto age = [&] {
    const struct timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, old.c_str(), hour_ago, 0);
  };
  age();
  Dos& dos = t.dos();
  EXPECT_EQ(read_all(dos, "C:\\OLD\\README.TXT"), "read me");
  EXPECT_EQ(error_of([&] { read_all(dos, "C:\\OLD\\OTHER.TXT"); }), 0x02);
  t.dir.file("c/old/other.txt", "other");  // the folder changes
  EXPECT_EQ(read_all(dos, "C:\\OLD\\OTHER.TXT"), "other");
  age();
  write_new(dos, "C:\\OLD\\NEW.TXT", "new");  // made through DOS: the folder changes too
  fs::rename(old / "NEW.TXT", old / "new.txt");
  EXPECT_EQ(read_all(dos, "C:\\OLD\\NEW.TXT"), "new");
  EXPECT_EQ(read_all(dos, "C:\\OLD\\README.TXT"), "read me");
}

}  // namespace
