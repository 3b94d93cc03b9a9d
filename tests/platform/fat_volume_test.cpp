// Drives over FAT images made by mtools and dosfstools: what DOS programs see is what
// the field's tools see, what they write those tools read back byte for byte, and
// fsck.fat finds nothing to say afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include <chrono>
#include <fstream>

#include "platform/builtin/builtin.h"
#include "platform/dos_error.h"
#include "platform/pc/drives/diskette_label.h"
#include "platform/pc/fat/fat_volume.h"
#include "platform/pc/volume/dos_stamp.h"
#include "platform/pc/host/leftovers.h"
#include "platform/pc/dos/pc_dos.h"
#include "platform/pc/drives/profile.h"
#include "tests/support/dos_calls.h"
#include "tests/support/fat_images.h"
#include "install/program.h"
#include "tests/support/scripted_console.h"
#include "tests/support/install_keys.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using test_support::error_of;
using test_support::find_all;
using test_support::TestPc;
namespace keys = platform::console::keys;

std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

void write_file(Dos& dos, const std::string& path, const std::string& text, std::size_t chunk = 4096) {
  const int h = dos.create(path, file_attr::normal);
  for (std::size_t at = 0; at < text.size(); at += chunk)
    ASSERT_EQ(dos.write(h, bytes_of(text.substr(at, chunk))), std::min(chunk, text.size() - at));
  dos.close(h);
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
  return s;
}

std::string profile_with(const std::string& a_line, const std::string& c_line = "drive C: c") {
  return "diskette-drives 2\n" + a_line + "\n" + c_line + "\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n";
}

// The two FAT copies of a FAT12/16 volume, byte for byte.
bool fats_in_step(const fs::path& image, uint64_t offset = 0) {
  std::ifstream in(image, std::ios::binary);
  std::vector<char> boot(512);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(boot.data(), 512);
  auto u16 = [&](int at) { return static_cast<unsigned>(static_cast<uint8_t>(boot[at]) | static_cast<uint8_t>(boot[at + 1]) << 8); };
  const unsigned bps = u16(11), reserved = u16(14), per_fat = u16(22);
  std::vector<char> one(bps * per_fat), two(bps * per_fat);
  in.seekg(static_cast<std::streamoff>(offset + uint64_t{reserved} * bps));
  in.read(one.data(), static_cast<std::streamsize>(one.size()));
  in.read(two.data(), static_cast<std::streamsize>(two.size()));
  return one == two;
}

TEST(FatImages, ADisketteMadeByMtoolsReadsAsMtoolsSeesIt) {
  test_support::TempDir src;
  src.file("README", "read me\r\n");
  src.file("TEST/NOTE1.XYZ", pattern_bytes(5000, 1));
  src.file("BIG.DAT", pattern_bytes(300000, 2));
  TestPc t(profile_with("diskette A: a.img"), nullptr, [&](const fs::path& dir) {
    test_support::make_diskette_image(dir / "a.img", 1440, "KELVO", src.path());
  });
  Dos& dos = t.dos();
  EXPECT_EQ(find_all(dos, "A:\\*.*"), (std::vector<std::string>{"BIG.DAT", "README", "TEST"}));
  EXPECT_EQ(find_all(dos, "A:\\TEST\\*.*"), (std::vector<std::string>{".", "..", "NOTE1.XYZ"}));
  EXPECT_EQ(find_all(dos, "A:\\*.", file_attr::directory), (std::vector<std::string>{"README", "TEST"}));
  EXPECT_EQ(find_all(dos, "a:\\test\\note?.*", 0), (std::vector<std::string>{"NOTE1.XYZ"}));
  EXPECT_EQ(test_support::read_all(dos, "A:\\BIG.DAT", 4093), pattern_bytes(300000, 2));
  EXPECT_EQ(test_support::read_all(dos, "a:\\test\\note1.xyz"), pattern_bytes(5000, 1));
  dos.change_directory("A:\\TEST");
  EXPECT_EQ(dos.current_directory(0), "TEST");
  EXPECT_EQ(test_support::read_all(dos, "A:NOTE1.XYZ"), pattern_bytes(5000, 1));
  EXPECT_EQ(t.pc->drives().find(0)->volume_label(), "KELVO");
  // Sizes and stamps as the entries hold them (mcopy -m kept the host times).
  platform::FindState st;
  const FindEntry big = dos.find_first("A:\\BIG.DAT", 0, st);
  EXPECT_EQ(big.size, 300000u);
  struct stat host{};
  ASSERT_EQ(::stat((src.path() / "BIG.DAT").c_str(), &host), 0);
  EXPECT_EQ(big.stamp, platform::pc::dos_stamp_from_time(host.st_mtime));
  // Free space from the FAT, as mtools counts it.
  std::string mdir;
  test_support::run_tool("mdir " + test_support::mtools_image(t.dir.path() / "a.img") + " ::", &mdir);
  const DiskFree f = dos.free_space(0);
  const uint64_t free_bytes = uint64_t{f.available_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
  std::string digits;
  for (char c : mdir.substr(mdir.rfind("files"))) if (isdigit(static_cast<unsigned char>(c))) digits += c;
  EXPECT_EQ(std::to_string(free_bytes), digits.substr(digits.size() - std::to_string(free_bytes).size()));
  EXPECT_EQ(error_of([&] { test_support::read_all(dos, "A:\\NOPE"); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.change_directory("A:\\README"); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.open("A:\\TEST", {}); }), dos_code::access_denied);
}

// Every diskette geometry: found from the parameter block, written through DOS, and
// read back by mtools with the same bytes; fsck finds nothing.
TEST(FatImages, EveryDisketteGeometryIsReadAndWritten) {
  for (int kb : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
    SCOPED_TRACE(kb);
    TestPc t(profile_with("diskette A: a.img"), nullptr,
             [&](const fs::path& dir) { test_support::make_diskette_image(dir / "a.img", kb, "DISK", {}); });
    Dos& dos = t.dos();
    const std::string big = pattern_bytes(static_cast<std::size_t>(kb) * 1024 / 3, static_cast<unsigned>(kb));
    write_file(dos, "A:\\BIG.BIN", big, 1000);
    dos.make_directory("A:\\SUB");
    write_file(dos, "A:\\SUB\\SMALL.TXT", "small\r\n");
    const fs::path image = t.dir.path() / "a.img";
    EXPECT_EQ(test_support::fsck_complaints(image), "");
    EXPECT_TRUE(fats_in_step(image));
    const auto files = test_support::mtools_files(image);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first, "BIG.BIN");
    EXPECT_TRUE(files[0].second == big);
    EXPECT_EQ(files[1], (std::pair<std::string, std::string>{"SUB/SMALL.TXT", "small\r\n"}));
  }
}

// A DOS 1.x diskette has no parameter block: its size and the FAT's media byte tell.
TEST(FatImages, AnOldDisketteWithoutParameterBlockIsKnownBySize) {
  for (int kb : {160, 180, 320, 360}) {
    SCOPED_TRACE(kb);
    TestPc t(profile_with("diskette A: a.img"), nullptr, [&](const fs::path& dir) {
      test_support::TempDir src;
      src.file("OLD.TXT", "from 1981");
      test_support::make_diskette_image(dir / "a.img", kb, "OLD", src.path());
      std::fstream f(dir / "a.img", std::ios::in | std::ios::out | std::ios::binary);
      const std::string zeros(62, '\0');
      f.write(zeros.data(), 62);  // jump and parameter block gone
    });
    EXPECT_EQ(test_support::read_all(t.dos(), "A:\\OLD.TXT"), "from 1981");
  }
}

TEST(FatImages, WritesThatFsckAndMtoolsAccept) {
  TestPc t(profile_with("diskette A: a.img"), nullptr,
           [](const fs::path& dir) { test_support::make_diskette_image(dir / "a.img", 1440, "WORK", {}); });
  Dos& dos = t.dos();
  const fs::path image = t.dir.path() / "a.img";
  write_file(dos, "A:\\KEEP.TXT", pattern_bytes(20000, 3));
  write_file(dos, "A:\\GONE.TXT", pattern_bytes(9000, 4));
  dos.make_directory("A:\\ONE");
  dos.make_directory("A:\\ONE\\TWO");
  // A subdirectory that outgrows its first cluster (16 entries of 512 bytes).
  for (int i = 0; i < 40; ++i) write_file(dos, "A:\\ONE\\F" + std::to_string(i) + ".DAT", std::to_string(i));
  dos.rename_file("A:\\ONE\\F1.DAT", "A:\\ONE\\FIRST.DAT");       // in place
  dos.rename_file("A:\\ONE\\F2.DAT", "A:\\ONE\\TWO\\SECOND.DAT");  // into another directory
  dos.delete_file("A:\\GONE.TXT");
  for (int i = 10; i < 40; ++i) dos.delete_file("A:\\ONE\\F" + std::to_string(i) + ".DAT");
  dos.make_directory("A:\\EMPTY");
  dos.remove_directory("A:\\EMPTY");
  // Overwritten in place, extended past its end with a hole, truncated by create.
  int h = dos.open("A:\\KEEP.TXT", {Access::read_write});
  dos.seek(h, 100, SeekFrom::start);
  dos.write(h, bytes_of("patched"));
  dos.seek(h, 30000, SeekFrom::start);
  dos.write(h, bytes_of("end"));
  const DosStamp stamp{static_cast<uint16_t>((30 << 9) | (6 << 5) | 15), static_cast<uint16_t>((9 << 11) | (30 << 5))};
  dos.set_file_stamp(h, stamp);
  dos.close(h);
  h = dos.create("A:\\ONE\\F3.DAT", file_attr::normal);
  dos.close(h);
  dos.set_file_attributes("A:\\ONE\\FIRST.DAT", file_attr::read_only | file_attr::hidden);
  EXPECT_EQ(dos.file_attributes("A:\\ONE\\FIRST.DAT"), file_attr::read_only | file_attr::hidden);
  EXPECT_EQ(find_all(dos, "A:\\ONE\\*.*", 0), (std::vector<std::string>{"F0.DAT", "F3.DAT", "F4.DAT", "F5.DAT", "F6.DAT",
                                                                          "F7.DAT", "F8.DAT", "F9.DAT"}));
  EXPECT_EQ(test_support::fsck_complaints(image), "");
  EXPECT_TRUE(fats_in_step(image));
  std::string keep = pattern_bytes(20000, 3);
  keep.replace(100, 7, "patched");
  keep += std::string(10000, '\0') + "end";
  std::map<std::string, std::string> seen;
  for (auto& [name, bytes] : test_support::mtools_files(image)) seen[name] = bytes;
  EXPECT_TRUE(seen["KEEP.TXT"] == keep);
  EXPECT_EQ(seen["ONE/TWO/SECOND.DAT"], "2");
  EXPECT_EQ(seen["ONE/FIRST.DAT"], "1");
  EXPECT_EQ(seen["ONE/F3.DAT"], "");
  EXPECT_FALSE(seen.count("GONE.TXT"));
  EXPECT_EQ(seen.size(), 11u);
  h = dos.open("A:\\KEEP.TXT", {});
  EXPECT_EQ(dos.file_stamp(h), stamp);
  dos.close(h);
}

TEST(FatImages, DosErrorsOnImages) {
  TestPc t(profile_with("diskette A: a.img"), nullptr,
           [](const fs::path& dir) { test_support::make_diskette_image(dir / "a.img", 1440, "ERR", {}); });
  Dos& dos = t.dos();
  write_file(dos, "A:\\FILE.TXT", "x");
  dos.make_directory("A:\\DIR");
  EXPECT_EQ(error_of([&] { dos.make_directory("A:\\DIR"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.make_directory("A:\\FILE.TXT"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.rename_file("A:\\FILE.TXT", "A:\\DIR"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.rename_file("A:\\NONE.TXT", "A:\\X.TXT"); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.create("A:\\BAD NAME.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.create("A:\\*.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.create("A:\\NO\\FILE.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.remove_directory("A:\\FILE.TXT"); }), dos_code::path_not_found);
  write_file(dos, "A:\\DIR\\IN.TXT", "in");
  EXPECT_EQ(error_of([&] { dos.remove_directory("A:\\DIR"); }), dos_code::access_denied);  // not empty
  dos.change_directory("A:\\DIR");
  dos.delete_file("A:\\DIR\\IN.TXT");
  EXPECT_EQ(error_of([&] { dos.remove_directory("A:\\DIR"); }), dos_code::remove_current_dir);
  dos.set_file_attributes("A:\\FILE.TXT", file_attr::read_only);
  EXPECT_EQ(error_of([&] { dos.open("A:\\FILE.TXT", {Access::write}); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.delete_file("A:\\FILE.TXT"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.create("A:\\FILE.TXT", 0); }), dos_code::access_denied);
  // 63 characters of directory path at most.
  std::string path = "A:";
  for (int depth = 0; depth < 7; ++depth) {
    path += "\\DIR" + std::to_string(depth) + "XXXX";  // 9 characters a level
    dos.make_directory(path);
  }
  EXPECT_EQ(error_of([&] { dos.make_directory(path + "\\DEEP"); }), dos_code::path_not_found);
  // The root directory of a 1.44 MB diskette holds 224 entries: the label, FILE.TXT,
  // DIR, DIR0XXXX and 220 more.
  int made = 0;
  uint16_t full = 0;
  while (!full && made < 300)
    if (!(full = error_of([&] { dos.close(dos.create("A:\\R" + std::to_string(made), 0)); }))) ++made;
  EXPECT_EQ(full, dos_code::access_denied);
  EXPECT_EQ(made, 220);
  // A full disk: a short write, and fsck still finds nothing.
  const int h = dos.create("A:\\DIR\\HUGE.BIN", 0);
  const std::string chunk = pattern_bytes(65536, 9);
  std::size_t total = 0;
  for (std::size_t n = 1; n > 0;) total += n = dos.write(h, bytes_of(chunk));
  dos.close(h);
  const DiskFree f = dos.free_space(0);
  EXPECT_EQ(f.available_clusters, 0u);
  EXPECT_GT(total, 1300000u);
  EXPECT_EQ(test_support::fsck_complaints(t.dir.path() / "a.img"), "");
}

// A write-protected image, by the profile or because the user may not write the file
// (for root, who writes every file, an immutable one), and an unreadable one: the
// critical errors 00h and 0Ch inside the call, and the image stays as it was.
TEST(FatImages, WriteProtectedAndUnreadableImages) {
  enum class Way { option, file_mode, unreadable };
  for (const Way way : {Way::option, Way::file_mode, Way::unreadable}) {
    SCOPED_TRACE(static_cast<int>(way));
    fs::path locked;
    bool can_lock = true;
    const std::string option = way == Way::option ? " write-protected" : way == Way::unreadable ? " unreadable" : "";
    TestPc t(profile_with("diskette A: a.img" + option), nullptr, [&](const fs::path& dir) {
      test_support::TempDir src;
      src.file("OLD.TXT", "old");
      test_support::make_diskette_image(dir / "a.img", 720, "RO", src.path());
      if (way != Way::file_mode) return;
      ::chmod((dir / "a.img").c_str(), 0444);
      if (::geteuid() == 0) {
        can_lock = test_support::run_tool("chattr +i " + test_support::shell_quoted(dir / "a.img")) == 0;
        if (can_lock) locked = dir / "a.img";
      }
    });
    struct Unlock {  // before the temporary directory goes
      const fs::path& file;
      ~Unlock() {
        if (!file.empty()) test_support::run_tool("chattr -i " + test_support::shell_quoted(file));
      }
    } unlock{locked};
    if (!can_lock) continue;  // root on a file system without immutable files
    std::vector<uint16_t> codes;
    t.pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
      codes.push_back(info.di);
      return CriticalAnswer::fail;
    });
    Dos& dos = t.dos();
    if (way == Way::unreadable) {
      EXPECT_EQ(error_of([&] { test_support::read_all(dos, "A:\\OLD.TXT"); }), dos_code::critical_base + 0x0C);
      EXPECT_EQ(codes, (std::vector<uint16_t>{0x0C}));
      continue;
    }
    EXPECT_EQ(test_support::read_all(dos, "A:\\OLD.TXT"), "old");
    EXPECT_EQ(error_of([&] { dos.create("A:\\NEW.TXT", 0); }), dos_code::critical_base + 0);
    EXPECT_EQ(error_of([&] { dos.delete_file("A:\\OLD.TXT"); }), dos_code::critical_base + 0);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(test_support::mtools_files(t.dir.path() / "a.img").size(), 1u);
  }
}

}  // namespace

namespace {

// A 1.44 MB diskette made by mtools, patched where a hostile image would differ.
struct Patcher {
  std::string bytes;
  unsigned u16(std::size_t at) const { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; }
  void put16(std::size_t at, unsigned v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  }
  std::size_t fat(unsigned copy) const { return (u16(14) + copy * u16(22)) * 512; }
  std::size_t root() const { return fat(bytes[16]); }
  std::size_t data() const { return root() + u16(17) * 32; }
  std::size_t cluster(unsigned c) const { return data() + (c - 2) * 512 * static_cast<uint8_t>(bytes[13]); }
  // The entry named (11 bytes) in the directory at offset dir.
  std::size_t entry(std::size_t dir, const std::string& name11) const {
    for (std::size_t at = dir;; at += 32)
      if (bytes.compare(at, 11, name11) == 0) return at;
  }
  void set_fat(unsigned c, unsigned value) {
    for (unsigned copy = 0; copy < 2; ++copy) {
      const std::size_t at = fat(copy) + c * 3 / 2;
      unsigned pair = u16(at);
      pair = (c & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
      put16(at, pair & 0xFFFF);
    }
  }
};

struct Hostile {
  const char* what;
  std::function<void(Patcher&)> patch;
  uint8_t fault;       // the critical-error code of a DOS call that meets it
  bool profile_error;  // whether the profile check refuses the image before the start
};

}  // namespace

// Hostile images: each ends in an error, through the critical-error path or as a
// profile error naming the line, never a hang or a read outside the image, and soon.
TEST(FatImages, HostileImagesEndInAnErrorAtOnce) {
  const std::string readme = "README     ", test = "TEST       ", note = "NOTE    TXT";
  const std::vector<Hostile> cases = {
      {"a chain that loops", [&](Patcher& p) { p.set_fat(p.u16(p.entry(p.root(), "BIG     DAT") + 26) + 1, p.u16(p.entry(p.root(), "BIG     DAT") + 26)); }, 0x0C, true},
      {"a chain past the end", [&](Patcher& p) { p.set_fat(p.u16(p.entry(p.root(), readme) + 26), 0xFEE); }, 0x0C, true},
      {"a cross-link", [&](Patcher& p) { p.put16(p.entry(p.root(), readme) + 26, p.u16(p.entry(p.root(), "BIG     DAT") + 26)); }, 0x0C, true},
      {"a directory that contains itself",
       [&](Patcher& p) {
         const unsigned dir = p.u16(p.entry(p.root(), test) + 26);
         const std::size_t e = p.entry(p.cluster(dir), note);
         p.bytes[e + 11] = 0x10;
         p.put16(e + 26, dir);
       },
       0x0C, true},
      {"a directory chain that loops", [&](Patcher& p) { const unsigned d = p.u16(p.entry(p.root(), test) + 26); p.set_fat(d, d); }, 0x0C, true},
      {"a size larger than its chain", [&](Patcher& p) { p.put16(p.entry(p.root(), readme) + 28, 60000); }, 0x0C, true},
      {"zero bytes per sector", [&](Patcher& p) { p.put16(11, 0); }, 0x0C, true},
      {"three sectors per cluster", [&](Patcher& p) { p.bytes[13] = 3; }, 0x0C, true},
      {"no FAT", [&](Patcher& p) { p.bytes[16] = 0; }, 0x0C, true},
      {"a FAT too small", [&](Patcher& p) { p.put16(22, 1); }, 0x0C, true},
      {"65535 root entries", [&](Patcher& p) { p.put16(17, 0xFFFF); }, 0x0C, true},
      {"cut inside the FAT", [&](Patcher& p) { p.bytes.resize(3000); }, 0x0C, true},
      {"cut before a file's data", [&](Patcher& p) { p.bytes.resize(p.cluster(p.u16(p.entry(p.root(), readme) + 26))); }, 0x0C, true},
      {"cut in its last cluster", [&](Patcher& p) { p.bytes.resize(p.bytes.size() - 100); }, 0x0C, true},
  };
  test_support::TempDir src;
  src.file("README", "read me");
  src.file("BIG.DAT", pattern_bytes(5000, 5));
  src.file("TEST/NOTE.TXT", "note");
  test_support::TempDir out;
  const fs::path clean = out.path() / "clean.img";
  test_support::make_diskette_image(clean, 1440, "HOSTILE", src.path());
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc t(profile_with("diskette A: a.img"), nullptr, [&](const fs::path& dir) {
      Patcher p{test_support::read_host_file(clean)};
      c.patch(p);
      std::ofstream(dir / "a.img", std::ios::binary) << p.bytes;
    });
    // The field's own checker finds the image damaged too.
    EXPECT_NE(test_support::fsck_complaints(t.dir.path() / "a.img"), "");
    std::vector<CriticalErrorInfo> raised;
    t.pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
      raised.push_back(info);
      return raised.size() < 3 ? CriticalAnswer::retry : CriticalAnswer::fail;  // retry meets it again
    });
    const auto start = std::chrono::steady_clock::now();
    uint16_t error = error_of([&] {
      platform::FindState st;
      t.dos().find_first("A:\\TEST\\*.*", file_attr::directory, st);
      test_support::read_all(t.dos(), "A:\\README");
      test_support::read_all(t.dos(), "A:\\BIG.DAT");
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(error, dos_code::critical_base + c.fault);
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0].di, c.fault);
    EXPECT_EQ(raised[0].al, 0);
    // The profile check names the line and what is wrong (once the PC that holds the
    // image has ended).
    t.pc.reset();
    const fs::path profile = t.dir.path() / "pc.profile";
    std::ofstream(profile) << "diskette-drives 1\ndiskette A: a.img\ndrive C: c\n";
    std::string message;
    try {
      platform::pc::load_profile(profile);
    } catch (const platform::pc::ProfileError& e) {
      message = e.what();
    }
    if (c.profile_error) {
      EXPECT_EQ(message.rfind(profile.string() + ":2: the ", 0), 0u) << message;
      EXPECT_NE(message.find((t.dir.path() / "a.img").string()), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, "");
    }
  }
}

// Entries whose 11 name bytes are no 8.3 name (a dot or a blank inside a field, lower
// case) are hidden, and so is a second entry of a name already seen in the directory:
// what a find lists is what an open finds, size and bytes.
TEST(FatImages, NamesThatAreNoDosNameAndSecondSpellingsStayHidden) {
  test_support::TempDir src;
  src.file("A.TX", "the real A.TX");
  src.file("BBBB.TXT", "first");
  src.file("CCCC.TXT", "the second BBBB.TXT");
  src.file("DDDD", "a dot in the name field");
  src.file("EEEE", "a blank in the name field");
  src.file("FFFF", "lower case");
  src.file("GGGG", "a dot in the name field, and a name of its own");
  test_support::TempDir out;
  const fs::path clean = out.path() / "clean.img";
  test_support::make_diskette_image(clean, 1440, "NAMES", src.path());
  std::string first;  // the bytes of the entry that comes first of the two named BBBB.TXT
  TestPc t(profile_with("diskette A: a.img"), nullptr, [&](const fs::path& dir) {
    Patcher p{test_support::read_host_file(clean)};
    const std::size_t b = p.entry(p.root(), "BBBB    TXT"), c = p.entry(p.root(), "CCCC    TXT");
    first = b < c ? "first" : "the second BBBB.TXT";
    p.bytes.replace(c, 11, "BBBB    TXT");
    p.bytes.replace(p.entry(p.root(), "DDDD       "), 11, "A.TX       ");
    p.bytes.replace(p.entry(p.root(), "EEEE       "), 11, "E E        ");
    p.bytes.replace(p.entry(p.root(), "FFFF       "), 11, "ffff       ");
    p.bytes.replace(p.entry(p.root(), "GGGG       "), 11, "Q.TX       ");
    std::ofstream(dir / "a.img", std::ios::binary) << p.bytes;
  });
  Dos& dos = t.dos();
  EXPECT_EQ(find_all(dos, "A:\\*.*"), (std::vector<std::string>{"A.TX", "BBBB.TXT"}));
  platform::FindState st;
  EXPECT_EQ(dos.find_first("A:\\BBBB.TXT", 0, st).size, first.size());
  EXPECT_EQ(dos.find_first("A:\\A.TX", 0, st).size, 13u);
  EXPECT_EQ(test_support::read_all(dos, "A:\\BBBB.TXT"), first);
  EXPECT_EQ(test_support::read_all(dos, "A:\\A.TX"), "the real A.TX");
  EXPECT_EQ(error_of([&] { test_support::read_all(dos, "A:\\FFFF"); }), dos_code::file_not_found);
}

// FAT32 volumes are checked at mounting as the others are: a root outside the volume,
// a root chain that loops or is cross-linked with a file, a volume cut short.
TEST(FatImages, DamagedFat32VolumesStopAtTheProfile) {
  test_support::TempDir out;
  const fs::path clean = out.path() / "clean.img";
  test_support::make_hard_disk_image(clean, 40, test_support::Disk::bare, 32);
  test_support::TempDir src;
  src.file("FILE.TXT", "a file");
  ASSERT_EQ(test_support::run_tool("mcopy " + test_support::mtools_image(clean) + " " +
                                   test_support::shell_quoted(src.path() / "FILE.TXT") + " ::"),
            0);
  const std::string bytes = test_support::read_host_file(clean);
  auto u16 = [&](const std::string& b, std::size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  auto put32 = [](std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  const std::size_t fat = u16(bytes, 14) * 512u, fat_bytes = (u16(bytes, 36) | u16(bytes, 38) << 16) * 512u;
  auto set_fat = [&](std::string& b, uint32_t cluster, uint32_t value) {
    for (std::size_t copy = 0; copy < 2; ++copy) put32(b, fat + copy * fat_bytes + cluster * 4, value);
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> patch;
    const char* says;
  } cases[] = {
      {"a root outside the volume", [&](std::string& b) { put32(b, 44, 0x0FFFFFF0); }, "outside the volume"},
      {"a root chain that loops", [&](std::string& b) { set_fat(b, 2, 2); }, "loops"},
      {"a file in the root's cluster",
       [&](std::string& b) {
         const std::size_t e = b.find("FILE    TXT");
         b[e + 20] = b[e + 21] = 0;  // the high word
         b[e + 26] = 2;              // the low word: the root's cluster
         b[e + 27] = 0;
       },
       "cross-linked"},
      {"cut short", [&](std::string& b) { b.resize(b.size() - 4096); }, "truncated"},
  };
  const fs::path image = out.path() / "c.img", profile = out.path() / "pc.profile";
  std::ofstream(profile) << "drive C: c.img\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string patched = bytes;
    c.patch(patched);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << patched;
    std::string message;
    try {
      platform::pc::load_profile(profile);
    } catch (const platform::pc::ProfileError& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind(profile.string() + ":1: the ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_NO_THROW(platform::pc::load_profile(profile));
}

TEST(FatImages, ProfilesNameImagesAndRefuseFreeForThem) {
  test_support::TempDir dir;
  test_support::make_diskette_image(dir.path() / "a.img", 1440, "A", {});
  test_support::make_hard_disk_image(dir.path() / "c.img", 32, true);
  dir.folder("c");
  const fs::path profile = dir.path() / "pc.profile";
  std::ofstream(profile) << "diskette A: a.img\ndiskette A: c\ndrive C: c.img\n";
  const auto p = platform::pc::load_profile(profile);
  EXPECT_EQ(p.drives.at(0).diskettes.size(), 2u);
  std::ofstream(profile) << "diskette A: a.img\ndrive C: c.img free=100000\n";
  try {
    platform::pc::load_profile(profile);
    ADD_FAILURE() << "free= accepted for an image";
  } catch (const platform::pc::ProfileError& e) {
    EXPECT_EQ(std::string(e.what()), profile.string() + ":2: free= does not apply to the image " +
                                         (dir.path() / "c.img").string() + " (it has its own free space)");
  }
}

namespace {


std::string version(int n) { return pattern_bytes(20000 + static_cast<std::size_t>(n % 7) * 1500, static_cast<unsigned>(n)); }

// Replaces FILE.TXT through a work file for ever, as the installer does: the work
// file written whole and flushed, then put in the old file's place in one step.
void replace_through_work_file(platform::pc::fat::FatVolume& v, const std::string& bytes, std::size_t piece) {
  auto work = v.create({"DIR", "WORK.$$$"}, 0);
  for (std::size_t at = 0; at < bytes.size(); at += piece) work->write(bytes_of(bytes.substr(at, piece)));
  work->close();
  work.reset();
  v.flush();
  v.replace({"DIR", "WORK.$$$"}, {"DIR", "FILE.TXT"});
}

[[noreturn]] void replace_for_ever(const fs::path& image) {
  try {
    platform::pc::fat::FatVolume v(image, false, false);
    for (int n = 1;; ++n) replace_through_work_file(v, version(n), 700);
  } catch (...) {
  }
  _exit(3);
}

}  // namespace

// The writer killed at many moments: the untouched file stays whole, the replaced one
// is there under its name as some complete version, and fsck.fat finds at worst lost
// clusters.
TEST(FatImages, AKillAtAnyMomentLeavesAtWorstLostClusters) {
  test_support::TempDir dir;
  const fs::path image = dir.path() / "a.img";
  int killed = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    test_support::TempDir src;
    src.file("KEEP.TXT", pattern_bytes(30000, 77));
    src.file("DIR/FILE.TXT", version(0));
    test_support::make_diskette_image(image, 720, "KILL", src.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) replace_for_ever(image);
    ::usleep(static_cast<useconds_t>(2000 + round * 1700));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;
    EXPECT_EQ(test_support::beyond_lost_clusters(test_support::fsck_complaints(image)), "");
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : test_support::mtools_files(image)) files[name] = bytes;
    EXPECT_TRUE(files["KEEP.TXT"] == pattern_bytes(30000, 77));
    ASSERT_TRUE(files.count("DIR/FILE.TXT")) << "the name went missing";
    bool known = false;
    for (int n = 0; n < 5000 && !known; ++n) known = files["DIR/FILE.TXT"] == version(n);
    EXPECT_TRUE(known) << "FILE.TXT is no complete version (" << files["DIR/FILE.TXT"].size() << " bytes)";
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(name == "KEEP.TXT" || name == "DIR/FILE.TXT" || name == "DIR/WORK.$$$") << name;
  }
  EXPECT_EQ(killed, 16);  // every kill landed while the writer was at work
}

// One replacement through a work file, as the installer makes it, killed just before
// each of its writes to the image in turn: FILE.TXT is always there, the old version
// or the new one, the other file stays whole, and fsck.fat finds at worst lost clusters.
TEST(FatImages, AKillAtEachWriteOfAReplacementKeepsTheNameWhole) {
  test_support::TempDir dir;
  const fs::path image = dir.path() / "a.img";
  bool finished = false;
  int kills = 0;
  for (int at = 0; !finished && at < 200; ++at) {
    SCOPED_TRACE(at);
    test_support::TempDir src;
    src.file("KEEP.TXT", pattern_bytes(30000, 77));
    src.file("DIR/FILE.TXT", version(0));
    test_support::make_diskette_image(image, 720, "KILL", src.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        platform::pc::fat::FatVolume v(image, false, false);
        int writes = 0;
        v.before_image_write([&] {
          if (writes++ == at) ::raise(SIGKILL);
        });
        replace_through_work_file(v, version(1), 7000);
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
    kills += finished ? 0 : 1;
    EXPECT_EQ(test_support::beyond_lost_clusters(test_support::fsck_complaints(image)), "");
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : test_support::mtools_files(image)) files[name] = bytes;
    EXPECT_TRUE(files["KEEP.TXT"] == pattern_bytes(30000, 77));
    ASSERT_TRUE(files.count("DIR/FILE.TXT")) << "the name went missing";
    EXPECT_TRUE(files["DIR/FILE.TXT"] == version(0) || files["DIR/FILE.TXT"] == version(1))
        << "FILE.TXT is no complete version (" << files["DIR/FILE.TXT"].size() << " bytes)";
    if (finished) {
      EXPECT_TRUE(files["DIR/FILE.TXT"] == version(1));
      EXPECT_FALSE(files.count("DIR/WORK.$$$"));
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(kills, 5);  // the kills landed at the writes of the data, the entries and the tables
}

// Ctrl-F4 goes through a list that mixes folders and images; each shows its own files
// and the image its label.
TEST(FatImages, DisketteListsMixFoldersAndImages) {
  TestPc t("diskette-drives 1\ndiskette A: one.img\ndiskette A: two\ndiskette A: three.img\ndrive C: c\nstart C:\\\n", nullptr,
           [](const fs::path& dir) {
             test_support::TempDir src;
             src.file("ONE.TXT", "1");
             test_support::make_diskette_image(dir / "one.img", 1440, "FIRST", src.path());
             test_support::make_diskette_image(dir / "three.img", 720, "THIRD", {});
           });
  t.dir.file("two/TWO.TXT", "2");
  Dos& dos = t.dos();
  platform::pc::Drive& a = *t.pc->drives().find(0);
  EXPECT_EQ(find_all(dos, "A:\\*.*"), (std::vector<std::string>{"ONE.TXT"}));
  EXPECT_EQ(a.volume_label(), "FIRST");
  EXPECT_EQ(platform::pc::diskette_status_text(t.pc->drives()), "A: FIRST (1 of 3)");
  dos.change_directory("A:\\");
  a.next_diskette();
  EXPECT_EQ(find_all(dos, "A:\\*.*"), (std::vector<std::string>{"TWO.TXT"}));
  EXPECT_EQ(a.volume_label(), "");
  EXPECT_EQ(platform::pc::diskette_status_text(t.pc->drives()), "A: two (2 of 3)");
  a.next_diskette();
  EXPECT_EQ(find_all(dos, "A:\\*.*"), (std::vector<std::string>{}));
  EXPECT_EQ(a.volume_label(), "THIRD");
  EXPECT_EQ(dos.free_space(0).total_clusters, 713u);  // a 720 KB diskette's clusters
  a.next_diskette();
  EXPECT_EQ(test_support::read_all(dos, "A:\\ONE.TXT"), "1");
  a.insert_diskette(std::nullopt);
  EXPECT_EQ(error_of([&] { find_all(dos, "A:\\*.*"); dos.open("A:\\ONE.TXT", {}); }), dos_code::critical_base + 2);
}

// A kill -9, or an ending by a signal, leaves the files a PC was making on an image;
// the next start removes them (a work file still open, one closed on its way), but not
// a work file renamed into place nor a file create made and closed.
TEST(FatImages, TheNextStartRemovesTheFilesAnEndedPcWasMakingOnAnImage) {
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    test_support::TempDir records;
    test_support::ScopedTmpdir own_tmpdir(records.path());
    TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
             [](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", 32, false); });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Dos& dos = t.dos();
      const uint8_t piece[] = {'p', 'i', 'e', 'c', 'e'};
      dos.make_directory("C:\\SUB");
      dos.write(dos.create_new("C:\\SUB\\OPEN.$$$", file_attr::normal), piece);
      const int closed = dos.create_new("C:\\CLOSED.$$$", file_attr::normal);
      dos.write(closed, piece);
      dos.close(closed);
      dos.close(dos.create_new("C:\\MOVED.$$$", file_attr::normal));
      dos.rename_file("C:\\MOVED.$$$", "C:\\MOVED.TXT");
      dos.close(dos.create("C:\\DONE.TXT", file_attr::normal));
      ::raise(sig);
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the child ended with " << status;
    std::string listed;
    test_support::run_tool("mdir -/ -b " + test_support::mtools_image(t.dir.path() / "c.img") + " ::", &listed);
    ASSERT_NE(listed.find("OPEN.$$$"), std::string::npos) << listed;
    ASSERT_NE(listed.find("CLOSED.$$$"), std::string::npos) << listed;
    t.restart();
    EXPECT_EQ(find_all(t.dos(), "C:\\*.*"), (std::vector<std::string>{"DONE.TXT", "MOVED.TXT", "SUB"}));
    EXPECT_EQ(find_all(t.dos(), "C:\\SUB\\*.*"), (std::vector<std::string>{".", ".."}));
    t.pc.reset();
    EXPECT_EQ(test_support::fsck_complaints(t.dir.path() / "c.img"), "");
    for (const auto& e : fs::directory_iterator(records.path()))
      EXPECT_EQ(e.path().filename().string().find("kelvo-made-"), std::string::npos) << e.path();
  }
}

// Two PCs never write one image at once: each would allocate from its own copy of the
// table, and their files would share clusters. The second finds the image in use (its
// calls fail through the critical-error handler, its start names the image); PCs that
// only read an image share it.
// A work file made in a full directory (which grows by a cluster for it), written,
// closed and renamed, the PC killed just before and just after each of its writes to
// the image in turn: the next start finds no work file, the FAT copies in step, at
// worst lost clusters. The record names the work file before its entry reaches the image.
TEST(FatImages, AKillAtEachWriteOfAWorkFileLeavesNoWorkFileAfterTheNextStart) {
  int kills = 0;
  bool finished = false;
  for (int point = 0; !finished && point < 120; ++point) {
    const int at = point / 2;
    const bool after = point % 2 == 1;
    SCOPED_TRACE(std::string(after ? "after" : "before") + " write " + std::to_string(at));
    test_support::TempDir records;
    test_support::ScopedTmpdir own_tmpdir(records.path());
    TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
             [](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", 32, false); });
    const fs::path image = t.dir.path() / "c.img";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Dos& dos = t.dos();
        dos.make_directory("C:\\SUB");
        auto& volume = dynamic_cast<platform::pc::fat::FatVolume&>(*t.pc->drives().find(2)->volume());
        const auto per_cluster = static_cast<int>(volume.geometry().cluster_bytes() / 32);
        for (int i = 0; i < per_cluster - 2; ++i) dos.close(dos.create("C:\\SUB\\F" + std::to_string(i), 0));
        int writes = 0;
        volume.before_image_write([&] {
          if (!after && writes == at) ::raise(SIGKILL);
        });
        volume.after_image_write([&] {
          if (after && writes == at) ::raise(SIGKILL);
          ++writes;
        });
        const int h = dos.create_new("C:\\SUB\\WORK.$$$", file_attr::normal);
        dos.write(h, bytes_of(pattern_bytes(9000, 4)));
        dos.close(h);
        dos.rename_file("C:\\SUB\\WORK.$$$", "C:\\SUB\\DONE.TXT");
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
    kills += finished ? 0 : 1;
    t.restart();
    const auto names = find_all(t.dos(), "C:\\SUB\\*.*");
    EXPECT_EQ(std::count(names.begin(), names.end(), "WORK.$$$"), 0);
    if (finished) {
      EXPECT_EQ(std::count(names.begin(), names.end(), "DONE.TXT"), 1);
    }
    t.pc.reset();
    EXPECT_TRUE(fats_in_step(image));
    EXPECT_EQ(test_support::beyond_lost_clusters(test_support::fsck_complaints(image)), "");
    for (const auto& e : fs::directory_iterator(records.path()))
      EXPECT_EQ(e.path().filename().string().find("kelvo-made-"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(kills, 12);  // at the directory's growth, the entry, the data, the tables, the rename
}

// mtools takes no lock: a file mcopied onto the image the PC holds is never written
// over. The PC's next write that would meet it (a new entry in the directory mcopy
// wrote, clusters mcopy took) fails through the critical-error path, and mcopy's file
// stays whole; once no file is open there the PC works from what the image holds.
TEST(FatImages, WhatAnotherProgramWroteOnTheImageIsNeverOverwritten) {
  for (const bool new_entry : {true, false}) {
    SCOPED_TRACE(new_entry ? "a new entry" : "a file growing");
    TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
             [](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", 32, false); });
    const fs::path image = t.dir.path() / "c.img";
    Dos& dos = t.dos();
    write_file(dos, "C:\\MINE.TXT", "mine");
    EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"MINE.TXT"}));  // the root is in the PC's cache
    int growing = -1;
    if (!new_entry) {
      growing = dos.open("C:\\MINE.TXT", OpenMode{Access::read_write, Sharing::compatibility, true});
      dos.seek(growing, 0, SeekFrom::end);
    }
    t.dir.file("theirs.bin", pattern_bytes(300000, 9));
    ASSERT_EQ(test_support::run_tool("mcopy " + test_support::mtools_image(image) + " " +
                                     test_support::shell_quoted(t.dir.path() / "theirs.bin") + " ::THEIRS.BIN"),
              0);
    std::vector<CriticalErrorInfo> raised;
    t.pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
      raised.push_back(info);
      return CriticalAnswer::fail;
    });
    const uint16_t error = error_of([&] {
      if (new_entry) {
        write_file(dos, "C:\\NEW.TXT", pattern_bytes(100000, 2));
      } else {
        dos.write(growing, bytes_of(pattern_bytes(100000, 2)));
      }
    });
    EXPECT_EQ(error, dos_code::critical_base + 0x0C);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised[0].di, 0x0C);
    // The call that met the change failed; with the growing file closed, the volume
    // reads the image again at the next change it meets.
    if (!new_entry) {
      dos.close(growing);
      error_of([&] { write_file(dos, "C:\\NEW.TXT", "after"); });
    }
    EXPECT_EQ(error_of([&] { write_file(dos, "C:\\NEW.TXT", "after"); }), 0);
    EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"MINE.TXT", "NEW.TXT", "THEIRS.BIN"}));
    t.pc.reset();
    EXPECT_EQ(test_support::fsck_complaints(image), "");
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : test_support::mtools_files(image)) files[name] = bytes;
    EXPECT_TRUE(files["THEIRS.BIN"] == pattern_bytes(300000, 9));
    EXPECT_EQ(files["MINE.TXT"], "mine");
    EXPECT_EQ(files["NEW.TXT"], "after");
  }
}

// The steps of a user at the prompt: DIR D:, mcopy onto d.img from the host, then a
// COPY onto D:. That COPY fails (its work file was open when the change came to
// light), and the next command works from what the image holds.
TEST(FatImages, AfterAnotherProgramWroteTheImageTheNextCommandSeesIt) {
  TestPc t("drive C: c\ndrive D: d.img\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n", nullptr,
           [](const fs::path& dir) { test_support::make_hard_disk_image(dir / "d.img", 32, false); });
  const fs::path image = t.dir.path() / "d.img";
  t.dir.file("c/AUTOEXEC.BAT", "@echo off\r\n");
  t.dir.file("hi.txt", "hello from the host\r\n");
  const std::string copy = "COPY C:\\AUTOEXEC.BAT D:\\NEW.BAT";
  int mcopied = -1;
  t.console->text("DIR D:").key(keys::enter);
  t.console->action([&] {
    mcopied = test_support::run_tool("mcopy -m " + test_support::mtools_image(image) + " " +
                                     test_support::shell_quoted(t.dir.path() / "hi.txt") + " ::HI.TXT");
  });
  t.console->text(copy).key(keys::enter).text("F");
  t.console->text("DIR D:").key(keys::enter).text(copy).key(keys::enter).text("EXIT").key(keys::enter);
  builtin::DosPromptStart start;
  start.autoexec = false;
  builtin::run_dos_prompt(t.pc->services(), start);
  EXPECT_EQ(mcopied, 0);
  std::string screen = test_support::screen_text(t.screen());
  // The date and time of HI.TXT are the host file's.
  const std::size_t hi = screen.find("HI       TXT            21 ");
  ASSERT_NE(hi, std::string::npos) << screen;
  screen.replace(hi + 27, 16, "(host stamp)");
  // The first lines have scrolled away.
  EXPECT_EQ(screen, test_support::expected(R"(
 Directory of D:\

File not found

C:\>COPY C:\AUTOEXEC.BAT D:\NEW.BAT

General failure writing drive D
Abort, Retry, Fail?F
Unable to read or write the drive
        0 file(s) copied

C:\>DIR D:

 Volume in drive D has no label
 Directory of D:\

HI       TXT            21 (host stamp)
        1 file(s)             21 bytes
                      33,468,416 bytes free

C:\>COPY C:\AUTOEXEC.BAT D:\NEW.BAT
        1 file(s) copied

C:\>EXIT

)")) << screen;
  t.pc.reset();
  EXPECT_EQ(test_support::fsck_complaints(image), "");
  EXPECT_EQ(test_support::mtools_files(image),
            (std::vector<std::pair<std::string, std::string>>{{"HI.TXT", "hello from the host\r\n"},
                                                              {"NEW.BAT", "@echo off\r\n"}}));
}

// Files open for reading while another program writes the image: once the volume
// reads it afresh, a file whose entry stayed reads on, one the other program removed
// fails its reads through the critical-error path; a file open for writing holds the
// volume to what it read until it is closed.
TEST(FatImages, FilesOpenWhenAnotherProgramWroteTheImage) {
  TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
           [](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", 32, false); });
  const fs::path image = t.dir.path() / "c.img";
  Dos& dos = t.dos();
  const std::string kept = pattern_bytes(70000, 3);
  write_file(dos, "C:\\KEEP.DAT", kept);
  write_file(dos, "C:\\GONE.DAT", pattern_bytes(5000, 4));
  write_file(dos, "C:\\LOG.TXT", "log");
  const OpenMode reading{Access::read, Sharing::compatibility, true};
  const int keep = dos.open("C:\\KEEP.DAT", reading);
  const int gone = dos.open("C:\\GONE.DAT", reading);
  const int log = dos.open("C:\\LOG.TXT", OpenMode{Access::read_write, Sharing::compatibility, true});
  std::vector<uint8_t> buffer(1000);
  ASSERT_EQ(dos.read(keep, buffer), 1000u);
  t.dir.file("theirs.bin", pattern_bytes(300000, 9));
  ASSERT_EQ(test_support::run_tool("mdel " + test_support::mtools_image(image) + " ::GONE.DAT && mcopy " +
                                   test_support::mtools_image(image) + " " +
                                   test_support::shell_quoted(t.dir.path() / "theirs.bin") + " ::THEIRS.BIN"),
            0);
  std::vector<CriticalErrorInfo> raised;
  t.pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
    raised.push_back(info);
    return CriticalAnswer::fail;
  });
  // The change comes to light; LOG.TXT open for writing keeps the volume as it was.
  EXPECT_EQ(error_of([&] { write_file(dos, "C:\\NEW.TXT", pattern_bytes(100000, 2)); }), dos_code::critical_base + 0x0C);
  ASSERT_EQ(raised.size(), 1u);
  dos.close(log);
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"KEEP.DAT", "LOG.TXT", "THEIRS.BIN"}));
  std::string rest(kept.size() - 1000, '\0');
  ASSERT_EQ(dos.read(keep, std::span(reinterpret_cast<uint8_t*>(rest.data()), rest.size())), rest.size());
  EXPECT_TRUE(rest == kept.substr(1000));
  raised.clear();
  EXPECT_EQ(error_of([&] { dos.read(gone, buffer); }), dos_code::critical_base + 0x0B);
  ASSERT_EQ(raised.size(), 1u);
  dos.close(keep);
  dos.close(gone);
  write_file(dos, "C:\\NEW.TXT", "after");
  t.pc.reset();
  EXPECT_EQ(test_support::fsck_complaints(image), "");
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : test_support::mtools_files(image)) files[name] = bytes;
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(files["THEIRS.BIN"] == pattern_bytes(300000, 9));
  EXPECT_TRUE(files["KEEP.DAT"] == kept);
  EXPECT_EQ(files["LOG.TXT"], "log");
  EXPECT_EQ(files["NEW.TXT"], "after");
}

TEST(FatImages, AnImageAPcMayWriteIsThatPcsAlone) {
  test_support::TempDir shared;
  test_support::make_hard_disk_image(shared.path() / "c.img", 32, false);
  test_support::make_diskette_image(shared.path() / "a.img", 1440, "SHARED", {});
  const std::string drives = "diskette A: " + (shared.path() / "a.img").string() + " write-protected\ndrive C: " +
                             (shared.path() / "c.img").string() + "\nstart C:\\\n";
  TestPc first(drives), second(drives);
  const std::vector<uint8_t> data(5000, 'x');
  auto write_file = [&](TestPc& t, const std::string& path) {
    t.pc->machine().set_critical_handler([](const CriticalErrorInfo&) { return CriticalAnswer::fail; });
    return error_of([&] {
      const int h = t.dos().create(path, file_attr::normal);
      t.dos().write(h, data);
      t.dos().close(h);
    });
  };
  // Each file written without an error is there afterwards, whole.
  std::vector<std::string> written;
  for (const auto& [t, name] : {std::pair{&first, "ONE.DAT"}, {&second, "TWO.DAT"}, {&first, "THREE.DAT"}})
    if (write_file(*t, std::string("C:\\") + name) == 0) written.push_back(name);
  EXPECT_EQ(written, (std::vector<std::string>{"ONE.DAT", "THREE.DAT"}));
  EXPECT_EQ(find_all(second.dos(), "A:\\*.*"), (std::vector<std::string>{})) << "the diskette both only read";
  const fs::path profile = shared.path() / "pc.profile";
  std::ofstream(profile) << drives;
  try {
    platform::pc::load_profile(profile);
    ADD_FAILURE() << "a start on the image in use";
  } catch (const platform::pc::ProfileError& e) {
    EXPECT_EQ(std::string(e.what()), profile.string() + ":2: the image " + (shared.path() / "c.img").string() +
                                         " cannot be read: another program is using it");
  }
  first.pc.reset();
  second.pc.reset();
  EXPECT_EQ(test_support::fsck_complaints(shared.path() / "c.img"), "");
  TestPc after(drives);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(find_all(after.dos(), "C:\\*.*"), written);
  for (const auto& name : written) EXPECT_EQ(test_support::read_all(after.dos(), "C:\\" + name), std::string(5000, 'x'));
}

// A host program stored on an image runs from a copy of its bytes, with its tail.
TEST(FatImages, AProgramOnAnImageRuns) {
  TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr, [](const fs::path& dir) {
    test_support::make_hard_disk_image(dir / "c.img", 32, false);
    test_support::TempDir src;
    src.file("HELLO.EXE", "#!/bin/sh\nprintf 'hello from the image (%s)\\r\\n' \"$*\"\n");
    test_support::run_tool("mcopy " + test_support::mtools_image(dir / "c.img") + " " +
                           test_support::shell_quoted(src.path() / "HELLO.EXE") + " ::");
  });
  t.dos().resize_own_block(0x1000);  // room for the child
  EXPECT_EQ(t.dos().exec("C:\\HELLO.EXE", " 0 two"), 0);
  EXPECT_NE(test_support::screen_text(t.screen()).find("hello from the image (0 two)"), std::string::npos)
      << test_support::screen_text(t.screen());
  EXPECT_EQ(error_of([&] { t.dos().exec("C:\\NONE.EXE", ""); }), dos_code::file_not_found);
}

// The private copy of a program taken out of an image goes with the next start when
// the PC was killed while the program ran.
TEST(FatImages, AStartRemovesTheProgramCopyOfAPcKilledWhileItRan) {
  test_support::TempDir tmp;
  test_support::ScopedTmpdir own_tmpdir(tmp.path());
  TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr, [](const fs::path& dir) {
    test_support::make_hard_disk_image(dir / "c.img", 32, false);
    test_support::TempDir src;
    src.file("KILLER.EXE", "#!/bin/sh\nkill -9 $PPID\nsleep 5\n");
    test_support::run_tool("mcopy " + test_support::mtools_image(dir / "c.img") + " " +
                           test_support::shell_quoted(src.path() / "KILLER.EXE") + " ::");
  });
  const pid_t pc = ::fork();
  ASSERT_GE(pc, 0);
  if (pc == 0) {
    t.dos().resize_own_block(0x1000);
    t.dos().exec("C:\\KILLER.EXE", "");
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pc, &status, 0), pc);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the PC ended with " << status;
  const auto copies = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) n += e.path().filename().string().rfind("kelvo-exec-", 0) == 0;
    return n;
  };
  ASSERT_EQ(copies(), 1) << "the killed PC left the program's folder";
  platform::pc::leftovers::remove_left_behind({tmp.path()});
  EXPECT_EQ(copies(), 0);
}

namespace {

// The n-th code block of the README after the heading.
std::string readme_block(const std::string& heading, int n) {
  const std::string readme = test_support::read_host_file(fs::path(KELVO_SOURCE_DIR) / "README.md");
  std::size_t at = readme.find(heading);
  for (int i = 0; i <= n && at != std::string::npos; ++i) {
    at = readme.find("```\n", at);
    if (at == std::string::npos) break;
    const std::size_t end = readme.find("```\n", at + 4);
    if (i == n && end != std::string::npos) return readme.substr(at + 4, end - at - 4);
    at = end == std::string::npos ? end : end + 4;
  }
  return "";
}

// The README's profile, in a folder prepared as the README says; the whole installation.
std::string install_on_readme_profile(const std::string& profile, const std::function<void(const fs::path&)>& prepare) {
  test_support::TempDir dir;
  dir.file("pc.profile", profile);
  prepare(dir.path());
  auto console = std::make_unique<platform::console::ScriptedConsole>();
  auto& script = *console;
  platform::pc::Pc pc(platform::pc::load_profile(dir.path() / "pc.profile"), std::move(console));
  auto swap = [&] { pc.drives().find(0)->next_diskette(); };  // Ctrl-F4
  namespace keys = platform::console::keys;
  test_support::install_keys_to_database_manager(script, swap).key(keys::enter).key(keys::esc).key(keys::enter);
  EXPECT_NO_THROW(install::run_installer(pc.services()));
  return test_support::screen_text(pc.screen());
}

}  // namespace

TEST(FatImages, TheReadmeImageProfilesInstallKelvo) {
  const std::string from_images = readme_block("### Diskette and hard-disk images", 0);
  ASSERT_NE(from_images.find("diskette A: install.img"), std::string::npos) << from_images;
  std::string screen = install_on_readme_profile(from_images, [](const fs::path& dir) {
    for (const char* disk : {"install", "system", "support1", "support2"})  // cp build/diskettes/*.img .
      fs::copy(fs::path(KELVO_DISKETTES_DIR) / (std::string(disk) + ".img"), dir);
    fs::create_directories(dir / "c");  // mkdir c; touch c/IO.SYS
    std::ofstream(dir / "c" / "IO.SYS");
  });
  EXPECT_NE(screen.find("Congratulations!"), std::string::npos) << screen;
  const std::string onto_image = readme_block("### Diskette and hard-disk images", 1);
  ASSERT_NE(onto_image.find("drive C: c.img"), std::string::npos) << onto_image;
  screen = install_on_readme_profile(onto_image, [&](const fs::path& dir) {
    fs::copy(fs::path(KELVO_DISKETTES_DIR), dir / "disks", fs::copy_options::recursive);
    ASSERT_EQ(test_support::run_tool("cd " + test_support::shell_quoted(dir) +
                                     " && mkfs.fat -F 16 -C c.img 32768 && touch IO.SYS && mcopy -i c.img IO.SYS ::"),
              0);
  });
  EXPECT_NE(screen.find("Congratulations!"), std::string::npos) << screen;
}

// Hard-disk images: FAT12, FAT16 and FAT32, bare, in a primary partition or in a
// logical drive of an extended partition (as sfdisk makes it).
TEST(FatImages, HardDiskImagesBareOrPartitioned) {
  using test_support::Disk;
  struct Case {
    int bits;
    Disk disk;
    int mb;
  };
  for (const Case c : {Case{12, Disk::bare, 8}, Case{12, Disk::primary, 8}, Case{16, Disk::bare, 32},
                       Case{16, Disk::primary, 32}, Case{16, Disk::logical, 32}, Case{32, Disk::bare, 40},
                       Case{32, Disk::primary, 40}, Case{32, Disk::logical, 48}}) {
    SCOPED_TRACE("FAT" + std::to_string(c.bits) + " " + std::to_string(static_cast<int>(c.disk)));
    TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
             [&](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", c.mb, c.disk, c.bits); });
    const fs::path image = t.dir.path() / "c.img";
    Dos& dos = t.dos();
    EXPECT_EQ(t.pc->drives().find(2)->volume_label(), "HARDDISK");
    dos.make_directory("C:\\KELV");
    write_file(dos, "C:\\KELV\\BIG.BIN", pattern_bytes(700000, 11), 32768);
    // More root entries than one cluster holds (a FAT32 root grows), then some deleted.
    for (int i = 0; i < 40; ++i) write_file(dos, "C:\\F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
    for (int i = 0; i < 40; i += 3) dos.delete_file("C:\\F" + std::to_string(i) + ".TXT");
    const DiskFree f = dos.free_space(2);
    EXPECT_EQ(f.bytes_per_sector, 512u);
    // What the PC left, once it ended (a FAT32 free count is true again then).
    t.pc.reset();
    EXPECT_EQ(test_support::fsck_complaints(image, c.disk), "");
    std::map<std::string, std::string> files;
    for (auto& [name, bytes] : test_support::mtools_files(image, c.disk)) files[name] = bytes;
    ASSERT_EQ(files.size(), 1u + 40u - 14u);
    EXPECT_TRUE(files["KELV/BIG.BIN"] == pattern_bytes(700000, 11));
    EXPECT_EQ(files["F38.TXT"], "file 38");
    EXPECT_FALSE(files.count("F39.TXT"));
  }
}

// FAT32 as dosfstools' checker holds it: the free count of FSInfo is "unknown" while
// the PC changes the volume and true when it flushes, and the root directory is a
// chain that a damaged FAT breaks like any other.
TEST(FatImages, Fat32KeepsItsFreeCountTrueOrUnknown) {
  TestPc t(profile_with("diskette A: a", "drive C: c.img"), nullptr,
           [&](const fs::path& dir) { test_support::make_hard_disk_image(dir / "c.img", 40, test_support::Disk::bare, 32); });
  const fs::path image = t.dir.path() / "c.img";
  Dos& dos = t.dos();
  write_file(dos, "C:\\A.BIN", pattern_bytes(100000, 3));
  EXPECT_NE(test_support::fsck_complaints(image).find("Free cluster summary uninitialized"), std::string::npos);
  const int h = dos.open("C:\\A.BIN", OpenMode{Access::read_write, Sharing::compatibility, true});
  dos.commit(h);
  dos.close(h);
  EXPECT_EQ(test_support::fsck_complaints(image), "");
  // A PC killed while the count was unknown: the next PC that takes the image sets it.
  write_file(dos, "C:\\B.BIN", "b");
  const std::string unknown = test_support::read_host_file(image);
  t.pc.reset();
  std::ofstream(image, std::ios::binary) << unknown;
  ASSERT_NE(test_support::fsck_complaints(image), "");
  t.restart();
  EXPECT_EQ(test_support::read_all(t.dos(), "C:\\B.BIN"), "b");
  EXPECT_EQ(test_support::fsck_complaints(image), "");
}
