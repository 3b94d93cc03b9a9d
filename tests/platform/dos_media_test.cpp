// The DOS calls over both media: every check runs once over host folders and once over
// FAT images (made by mtools and dosfstools), with the same expectations.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/pc/dos/pc_dos.h"
#include "tests/support/dos_calls.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using test_support::error_of;
using test_support::find_all;
using test_support::read_all;
using test_support::TestPc;
namespace keys = platform::console::keys;

enum class Medium { folder, image };

// GoogleTest appends this to the test's name, which may hold letters, digits and underscores but
// no spaces or hyphens. The two values must give different names, since duplicates are refused
// when the suite is registered.
std::string medium_name(const testing::TestParamInfo<Medium>& info) {
  return info.param == Medium::folder ? "Folders" : "Images";
}

// A diskette drive A: and a fixed drive C: of the medium, both labelled: a folder by
// the profile, an image by its own label entry. C: has a megabyte or more free.
std::string profile_of(Medium m, const std::string& a_options = "") {
  // a_options goes straight behind the label, so it brings its own separator: " unreadable" adds
  // an option to the A: line, while "\ninserted A: none" starts a new profile line.
  if (m == Medium::folder)
    return "diskette A: a label=KelvoSystem" + a_options + "\ndrive C: c label=harddisk free=2000000\nstart C:\\\n";
  return "diskette A: a.img" + a_options + "\ndrive C: c.img\nstart C:\\\n";
}

// The file names must be the ones profile_of gives for images, or the drives would have nothing
// behind them.
void make_images(const fs::path& dir) {
  test_support::make_diskette_image(dir / "a.img", 1440, "KELVOSYSTEM");
  test_support::make_hard_disk_image(dir / "c.img", 4, false, 12);
}

// The fixture keeps no PC of its own. A test asks for one through pc(), so a test may start
// several with different options for A: and none of them shares files with another test through
// the fixture.
class DosOnEveryMedium : public testing::TestWithParam<Medium> {
 protected:
  // The caller owns the PC. The Dos& that tests take from it is valid only while the returned
  // pointer lives, so the pointer has to be kept in a variable.
  std::unique_ptr<TestPc> pc(const std::string& a_options = "") {
    return std::make_unique<TestPc>(profile_of(GetParam(), a_options), nullptr,
                                    GetParam() == Medium::image ? make_images : nullptr);
  }
};

// The span views the string's own bytes, NULs included, and copies nothing. A temporary, as in
// bytes_of("no"), lives to the end of the whole call expression, which is long enough for a write
// but not for keeping the span.
std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Creates the file or empties an existing one, then writes the text in one call. A short write
// fails the test, but ASSERT leaves only this function: the handle then stays open and the calling
// test goes on.
void put(Dos& dos, const std::string& path, const std::string& text) {
  const int h = dos.create(path, file_attr::normal);
  ASSERT_EQ(dos.write(h, bytes_of(text)), text.size());
  dos.close(h);
}

// Drives count from 0 for A:, so C: is 2. The first factor is widened to 64 bits before
// multiplying, which keeps the whole product from overflowing a narrower type.
uint64_t free_bytes(Dos& dos, uint8_t drive) {
  const DiskFree f = dos.free_space(drive);
  return uint64_t{f.available_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
}

TEST_P(DosOnEveryMedium, DirectoriesAndTheirErrors) {
  auto t = pc();
  Dos& dos = t->dos();
  dos.make_directory("C:\\DOS");
  // Without a drive letter the path is taken on the current drive, C: by the profile. The
  // lower-case "dos" must find the DOS made above, and the new name is later listed as UTIL.
  dos.make_directory("\\dos\\util");
  // The three refusals differ in their codes: a name already there is access_denied, while a
  // missing parent and a name with a space in it are both path_not_found.
  EXPECT_EQ(error_of([&] { dos.make_directory("C:\\DOS"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.make_directory("C:\\NO\\SUCH"); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.make_directory("C:\\BAD NAME"); }), dos_code::path_not_found);
  dos.change_directory("\\DOS");
  dos.change_directory("util");
  // The answer carries neither the drive letter nor a leading backslash.
  EXPECT_EQ(dos.current_directory(2), "DOS\\UTIL");
  put(dos, "FILE.TXT", "x");
  dos.change_directory("..");
  EXPECT_EQ(dos.current_directory(2), "DOS");
  EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", "..", "UTIL"}));
  EXPECT_EQ(find_all(dos, "*.*", 0), std::vector<std::string>{});  // directories only when asked for
  EXPECT_EQ(find_all(dos, "UTIL\\*.*"), (std::vector<std::string>{".", "..", "FILE.TXT"}));
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"DOS"}));  // the root has no dot entries
  EXPECT_EQ(error_of([&] { dos.change_directory("\\NOWHERE"); }), dos_code::path_not_found);
  // A file used as a directory gives the same code as a name that does not exist.
  EXPECT_EQ(error_of([&] { dos.change_directory("UTIL\\FILE.TXT"); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.remove_directory("UTIL"); }), dos_code::access_denied);  // not empty
  // C:\DOS is still current here, and that has a code of its own, although the directory is not
  // empty either.
  EXPECT_EQ(error_of([&] { dos.remove_directory("C:\\DOS"); }), dos_code::remove_current_dir);
  EXPECT_EQ(error_of([&] { dos.remove_directory("C:\\"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.remove_directory("NOWHERE"); }), dos_code::path_not_found);
  // Once the file is gone, the removal refused above succeeds, which shows that FILE.TXT was what
  // stood in its way.
  dos.delete_file("UTIL\\FILE.TXT");
  dos.remove_directory("UTIL");
  EXPECT_EQ(find_all(dos, "*.*"), (std::vector<std::string>{".", ".."}));
  // Counted from 0, 7 is H:, which the profile does not define.
  EXPECT_EQ(error_of([&] { dos.select_drive(7); }), dos_code::invalid_drive);
}

TEST_P(DosOnEveryMedium, FilesAreCreatedReadWrittenStampedAndDeleted) {
  auto t = pc();
  Dos& dos = t->dos();
  const std::string text(5000, 'k');
  int h = dos.create("C:\\new.txt", file_attr::normal);
  EXPECT_EQ(dos.write(h, bytes_of(text)), text.size());
  // DOS packs the date as years since 1980, month and day in 7, 4 and 5 bits, and the time as
  // hours, minutes and two-second steps in 5, 6 and 5 bits. Here that is year 10, month 5, day 17,
  // and 13:45 with 10 steps, so 20 seconds.
  const DosStamp stamp{static_cast<uint16_t>((10 << 9) | (5 << 5) | 17), static_cast<uint16_t>((13 << 11) | (45 << 5) | 10)};
  // The stamp is set after the data is written and must outlast the close: it is compared below
  // through a new handle.
  dos.set_file_stamp(h, stamp);
  dos.close(h);
  EXPECT_EQ(read_all(dos, "C:\\NEW.TXT", 7), text);
  h = dos.open("new.txt", {});
  EXPECT_EQ(dos.file_stamp(h), stamp);
  // seek returns the new position counted from the start of the file, so going 0 bytes from the
  // end gives the file's size.
  EXPECT_EQ(dos.seek(h, 0, SeekFrom::end), text.size());
  EXPECT_EQ(dos.seek(h, 10, SeekFrom::start), 10u);
  std::vector<uint8_t> four(4);
  EXPECT_EQ(dos.read(h, four), 4u);
  EXPECT_EQ(error_of([&] { dos.write(h, bytes_of("no")); }), dos_code::access_denied);  // a reading handle
  dos.close(h);
  // Closing a handle frees its number, so a second close is refused and does not pass quietly.
  EXPECT_EQ(error_of([&] { dos.close(h); }), dos_code::invalid_handle);
  const int writer = dos.open("C:\\NEW.TXT", {Access::write});
  EXPECT_EQ(error_of([&] { dos.read(writer, four); }), dos_code::access_denied);
  dos.close(writer);
  h = dos.create("C:\\NEW.TXT", file_attr::normal);  // truncates
  dos.close(h);
  EXPECT_EQ(read_all(dos, "C:\\NEW.TXT"), "");
  dos.delete_file("c:\\new.txt");
  EXPECT_EQ(find_all(dos, "C:\\*.*"), std::vector<std::string>{});
  EXPECT_EQ(error_of([&] { dos.open("C:\\NEW.TXT", {}); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.delete_file("C:\\NEW.TXT"); }), dos_code::file_not_found);
  dos.make_directory("C:\\DIR");
  EXPECT_EQ(error_of([&] { dos.open("C:\\DIR", {}); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.create("C:\\DIR", 0); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.delete_file("C:\\DIR"); }), dos_code::access_denied);
  // The same impossible name gets different codes: create answers path_not_found, as for a missing
  // directory, but open, in the last check, answers file_not_found.
  EXPECT_EQ(error_of([&] { dos.create("C:\\BAD NAME.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.create("C:\\*.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.create("C:\\NO\\FILE.TXT", 0); }), dos_code::path_not_found);
  EXPECT_EQ(error_of([&] { dos.open("C:\\BAD NAME.TXT", {}); }), dos_code::file_not_found);
}

TEST_P(DosOnEveryMedium, ReadOnlyHiddenAndSystemAttributes) {
  auto t = pc();
  Dos& dos = t->dos();
  put(dos, "C:\\LOCKED.TXT", "keep");
  // An empty text makes a write of zero bytes, which returns 0 and so satisfies put.
  put(dos, "C:\\IO.SYS", "");
  dos.set_file_attributes("C:\\LOCKED.TXT", file_attr::read_only);
  // The other bits are masked off because a medium may report more of them, such as the archive
  // bit, than the test has set.
  EXPECT_EQ(dos.file_attributes("C:\\LOCKED.TXT") & file_attr::read_only, file_attr::read_only);
  EXPECT_EQ(error_of([&] { dos.create("C:\\LOCKED.TXT", 0); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.open("C:\\LOCKED.TXT", {Access::write}); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.delete_file("C:\\LOCKED.TXT"); }), dos_code::access_denied);
  // Read-only stops creating over, opening for writing and deleting, but not reading. The text
  // also shows that the refused create has not emptied the file.
  EXPECT_EQ(read_all(dos, "C:\\LOCKED.TXT"), "keep");
  dos.set_file_attributes("C:\\IO.SYS", file_attr::hidden | file_attr::system);
  EXPECT_EQ(dos.file_attributes("C:\\IO.SYS") & (file_attr::hidden | file_attr::system), file_attr::hidden | file_attr::system);
  EXPECT_EQ(find_all(dos, "C:\\*.*", 0), std::vector<std::string>{"LOCKED.TXT"});
  // Giving the exact name does not help: a hidden or system file is found only when the search
  // asks for those attributes.
  EXPECT_EQ(find_all(dos, "C:\\IO.SYS", 0), std::vector<std::string>{});
  // The attributes asked for add to the ordinary files and do not narrow the search to hidden
  // ones, so LOCKED.TXT is listed as well.
  EXPECT_EQ(find_all(dos, "C:\\*.*", file_attr::hidden | file_attr::system),
            (std::vector<std::string>{"IO.SYS", "LOCKED.TXT"}));
  // Setting attributes replaces the old set. Giving archive alone therefore clears read-only,
  // without which the delete below would be refused as before.
  dos.set_file_attributes("C:\\LOCKED.TXT", file_attr::archive);
  dos.delete_file("C:\\LOCKED.TXT");
  EXPECT_EQ(error_of([&] { dos.file_attributes("C:\\LOCKED.TXT"); }), dos_code::file_not_found);
}

TEST_P(DosOnEveryMedium, CreateNewMakesOnlyFreeNames) {
  auto t = pc();
  Dos& dos = t->dos();
  put(dos, "C:\\TAKEN.TXT", "mine");
  EXPECT_EQ(error_of([&] { dos.create_new("C:\\TAKEN.TXT", 0); }), dos_code::file_exists);
  // The refusal has to come before anything is truncated, so the old contents are still there.
  EXPECT_EQ(read_all(dos, "C:\\TAKEN.TXT"), "mine");
  const int h = dos.create_new("C:\\FREE.$$$", 0);
  EXPECT_EQ(dos.write(h, bytes_of("new")), 3u);
  dos.close(h);
  EXPECT_EQ(read_all(dos, "C:\\FREE.$$$"), "new");
  EXPECT_EQ(error_of([&] { dos.create_new("C:\\BAD NAME", 0); }), dos_code::path_not_found);
}

TEST_P(DosOnEveryMedium, RenamesAndReplacements) {
  auto t = pc();
  Dos& dos = t->dos();
  dos.make_directory("C:\\DIR");
  put(dos, "C:\\OLD.TXT", "old");
  put(dos, "C:\\WORK.$$$", "new");
  put(dos, "C:\\OTHER.TXT", "other");
  dos.rename_file("C:\\OTHER.TXT", "C:\\THIRD.TXT");
  // A plain rename does not overwrite: an existing target is refused. replace_file, further down,
  // is the call that takes over an existing name.
  EXPECT_EQ(error_of([&] { dos.rename_file("C:\\THIRD.TXT", "C:\\OLD.TXT"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.rename_file("C:\\NONE.TXT", "C:\\ANY.TXT"); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.rename_file("C:\\THIRD.TXT", "A:\\THIRD.TXT"); }), dos_code::access_denied);
  dos.rename_file("C:\\THIRD.TXT", "C:\\DIR\\MOVED.TXT");  // a closed file moves
  dos.rename_file("C:\\DIR", "C:\\FOLDER");                // a directory is renamed in its parent
  EXPECT_EQ(read_all(dos, "C:\\FOLDER\\MOVED.TXT"), "other");
  dos.replace_file("C:\\WORK.$$$", "C:\\OLD.TXT");
  EXPECT_EQ(read_all(dos, "C:\\OLD.TXT"), "new");
  // The replacement moves the file, so WORK.$$$ is gone and replacing a second time finds no
  // source. FOLDER is missing from the list because attribute 0 asks for no directories.
  EXPECT_EQ(find_all(dos, "C:\\*.*", 0), std::vector<std::string>{"OLD.TXT"});
  EXPECT_EQ(error_of([&] { dos.replace_file("C:\\WORK.$$$", "C:\\OLD.TXT"); }), dos_code::file_not_found);
  put(dos, "C:\\WORK.$$$", "newer");
  dos.set_file_attributes("C:\\OLD.TXT", file_attr::read_only);
  // WORK.$$$ exists again at this point, so the refusal comes from the read-only target and not
  // from a missing source.
  EXPECT_EQ(error_of([&] { dos.replace_file("C:\\WORK.$$$", "C:\\OLD.TXT"); }), dos_code::access_denied);
  EXPECT_EQ(error_of([&] { dos.replace_file("C:\\WORK.$$$", "C:\\FOLDER"); }), dos_code::access_denied);
  EXPECT_EQ(read_all(dos, "C:\\OLD.TXT"), "new");
}

// As with SHARE loaded: a file that is open is neither deleted, moved to another
// directory, created over nor replaced; a directory is renamed in its parent only; the
// volume label is found by its attribute. Each refusal is shown to be the open file's
// by the same call succeeding once it is closed.
TEST_P(DosOnEveryMedium, OpenFilesAndTheVolumeLabelGetOneAnswer) {
  auto t = pc();
  Dos& dos = t->dos();
  dos.make_directory("C:\\ONE");
  dos.make_directory("C:\\TWO");
  put(dos, "C:\\ONE\\OPEN.TXT", "open");
  put(dos, "C:\\ONE\\WORK.$$$", "work");
  // Both kinds of access are tried because a handle open for reading alone must hold off the same
  // calls as one that can write.
  for (const Access access : {Access::read, Access::read_write}) {
    const int h = dos.open("C:\\ONE\\OPEN.TXT", {access});
    EXPECT_EQ(error_of([&] { dos.delete_file("C:\\ONE\\OPEN.TXT"); }), dos_code::access_denied);
    EXPECT_EQ(error_of([&] { dos.rename_file("C:\\ONE\\OPEN.TXT", "C:\\TWO\\OPEN.TXT"); }), dos_code::access_denied);
    // If the create wrongly succeeded, the close around it would give the handle back, so the
    // failure would not leave another open file to disturb the later checks.
    EXPECT_EQ(error_of([&] { dos.close(dos.create("C:\\ONE\\OPEN.TXT", 0)); }), dos_code::access_denied);
    EXPECT_EQ(error_of([&] { dos.replace_file("C:\\ONE\\WORK.$$$", "C:\\ONE\\OPEN.TXT"); }), dos_code::access_denied);
    // A second handle may still read the open file, and its text shows that neither the refused
    // create nor the refused replacement touched it.
    EXPECT_EQ(read_all(dos, "C:\\ONE\\OPEN.TXT"), "open");
    // A rename in the same directory is no move: the open file keeps its bytes.
    dos.rename_file("C:\\ONE\\OPEN.TXT", "C:\\ONE\\SAME.TXT");
    // The old name is put back because the second pass and the calls after the loop use it.
    dos.rename_file("C:\\ONE\\SAME.TXT", "C:\\ONE\\OPEN.TXT");
    dos.close(h);
  }
  // No file in ONE is open any more, so this refusal is due to the move into another directory
  // alone.
  EXPECT_EQ(error_of([&] { dos.rename_file("C:\\ONE", "C:\\TWO\\ONE"); }), dos_code::access_denied);
  dos.rename_file("C:\\ONE\\OPEN.TXT", "C:\\TWO\\OPEN.TXT");
  dos.rename_file("C:\\TWO\\OPEN.TXT", "C:\\ONE\\OPEN.TXT");
  // This leaves the file empty, so the "work" read below can only have come from the replacement.
  dos.close(dos.create("C:\\ONE\\OPEN.TXT", 0));
  dos.replace_file("C:\\ONE\\WORK.$$$", "C:\\ONE\\OPEN.TXT");
  EXPECT_EQ(read_all(dos, "C:\\ONE\\OPEN.TXT"), "work");
  dos.delete_file("C:\\ONE\\OPEN.TXT");

  // The state carries a search from find_first to find_next. Each later find_first reuses it for a
  // new search.
  FindState st;
  const FindEntry label = dos.find_first("C:\\*.*", file_attr::volume, st);
  EXPECT_EQ(label.name, "HARDDISK");
  EXPECT_EQ(label.attr, file_attr::volume);
  EXPECT_EQ(error_of([&] { dos.find_next(st); }), dos_code::no_more_files);
  // The label is reported as a file name of 8 and 3 characters: the eleven letters KELVOSYSTEM
  // split after the eighth into KELVOSYS and TEM, and patterns are matched against that form.
  EXPECT_EQ(dos.find_first("A:\\*.*", file_attr::volume, st).name, "KELVOSYS.TEM");
  EXPECT_EQ(dos.find_first("A:\\KELVOSYS.*", file_attr::volume, st).name, "KELVOSYS.TEM");
  EXPECT_EQ(error_of([&] { dos.find_first("A:\\OTHER.*", file_attr::volume, st); }), dos_code::no_more_files);
  // The label belongs to the root, so the same search in a subdirectory finds nothing.
  EXPECT_EQ(error_of([&] { dos.find_first("C:\\TWO\\*.*", file_attr::volume, st); }), dos_code::no_more_files);
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"ONE", "TWO"}));  // no label among the files
}

TEST_P(DosOnEveryMedium, WritesUseUpFreeSpaceAndDeletesGiveItBack) {
  auto t = pc();
  Dos& dos = t->dos();
  const uint64_t before = free_bytes(dos, 2);
  ASSERT_GT(before, 1000000u);
  put(dos, "C:\\BIG.BIN", std::string(300000, 'b'));
  // The difference is unsigned: if free space had grown, it would wrap to a huge number and fail
  // the upper limit below.
  const uint64_t used = before - free_bytes(dos, 2);
  EXPECT_GE(used, 300000u);
  // Files take whole clusters, so more than 300000 bytes may go. The extra 64 KB leaves room for
  // that rounding.
  EXPECT_LT(used, 300000u + 64 * 1024);
  dos.close(dos.create("C:\\BIG.BIN", 0));  // truncated
  // The comparison is exact: an emptied file holds no clusters, though its directory entry
  // remains.
  EXPECT_EQ(free_bytes(dos, 2), before);
  put(dos, "C:\\BIG.BIN", std::string(1000, 'b'));
  dos.delete_file("C:\\BIG.BIN");
  EXPECT_EQ(free_bytes(dos, 2), before);
}

TEST_P(DosOnEveryMedium, CopyDataAndStampsMoveWhatAReadAndAWriteWould) {
  auto t = pc();
  Dos& dos = t->dos();
  std::string bytes(70000, '\0');
  // The values repeat after 251 bytes, a length that does not divide the buffer's 32768. A block
  // copied twice or to the wrong place therefore shows up as a difference.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  put(dos, "C:\\FROM.BIN", bytes);
  const int from = dos.open("C:\\FROM.BIN", {});
  const DosStamp stamp{static_cast<uint16_t>((12 << 9) | (3 << 5) | 4), static_cast<uint16_t>(9 << 11)};
  for (const std::string target : {"C:\\TO.BIN", "A:\\TO.BIN"}) {
    // The first pass leaves the source at its end, so without this the second target would get no
    // bytes.
    dos.seek(from, 0, SeekFrom::start);
    const int to = dos.create(target, 0);
    std::vector<uint8_t> buffer(32768);
    std::size_t written = 0, total = 0;
    // copy_data returns the bytes read, 0 at the end of the source, and gives the bytes written
    // separately, so a short write would show as a difference. In steps of a full buffer, 70000
    // bytes make two of 32768 and one of 4464.
    for (std::size_t n; (n = dos.copy_data(from, to, buffer, written)) > 0;) {
      EXPECT_EQ(written, n);
      total += written;
    }
    EXPECT_EQ(total, bytes.size());
    // The loop's source handle was opened for reading, so a second, writable one sets the source's
    // stamp. The target must still be open when the stamp is copied to it.
    const int writer = dos.open("C:\\FROM.BIN", {Access::read_write});
    dos.set_file_stamp(writer, stamp);
    dos.copy_file_stamp(writer, to);
    dos.close(writer);
    dos.close(to);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 70000-byte strings.
    EXPECT_TRUE(read_all(dos, target, 4096) == bytes) << target;
    const int check = dos.open(target, {});
    EXPECT_EQ(dos.file_stamp(check), stamp) << target;
    dos.close(check);
  }
  dos.close(from);
}

// A file made without a name is seen by nobody until it is named, and a medium that
// cannot make one says so (-1) and leaves nothing.
TEST_P(DosOnEveryMedium, AnUnnamedFileShowsOnlyOnceNamed) {
  auto t = pc();
  Dos& dos = t->dos();
  put(dos, "C:\\TAKEN.TXT", "x");
  // A name already in use is refused when the file is made, before any data is written.
  EXPECT_EQ(error_of([&] { dos.create_unnamed("C:\\TAKEN.TXT", 0); }), dos_code::file_exists);
  const int h = dos.create_unnamed("C:\\NEW.TXT", 0);
  if (h >= 0) {
    EXPECT_EQ(dos.write(h, bytes_of("whole")), 5u);
    EXPECT_EQ(find_all(dos, "C:\\*.*", 0), std::vector<std::string>{"TAKEN.TXT"});
    // The name is checked again when the file gets it, now with access_denied. The refusal leaves
    // the handle usable, so the next call can give it a free name.
    EXPECT_EQ(error_of([&] { dos.name_new_file(h, "C:\\TAKEN.TXT"); }), dos_code::access_denied);
    dos.name_new_file(h, "C:\\NEW.TXT");
    dos.close(h);
    EXPECT_EQ(read_all(dos, "C:\\NEW.TXT"), "whole");
    const int gone = dos.create_unnamed("C:\\GONE.TXT", 0);
    ASSERT_GE(gone, 0);
    // Closing without naming throws the file away. The search below runs on both kinds of medium,
    // including one that returned -1.
    dos.close(gone);
  }
  EXPECT_EQ(find_all(dos, "C:\\GONE.TXT", 0), std::vector<std::string>{});
  const int named = dos.create("C:\\NAMED.TXT", 0);
  // A handle from an ordinary create already has its name and cannot be given another this way.
  EXPECT_EQ(error_of([&] { dos.name_new_file(named, "C:\\OTHER.TXT"); }), dos_code::access_denied);
  dos.close(named);
}

TEST_P(DosOnEveryMedium, HandlesAreTheLowestFreeNumbers) {
  auto t = pc();
  Dos& dos = t->dos();
  put(dos, "C:\\F.TXT", "f");
  const int a = dos.open("C:\\F.TXT", {});
  const int b = dos.open("C:\\F.TXT", {});
  // DOS gives each program handles 0 to 4 for its standard devices, so the first file gets 5. Once
  // a is closed, 5 is free and is handed out before 7 although 6 is still in use.
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  dos.close(a);
  EXPECT_EQ(dos.open("C:\\F.TXT", {}), 5);
}

TEST_P(DosOnEveryMedium, DeviceFaultsCallTheCriticalHandlerAndRetryGoesOn) {
  struct Case {
    std::string a_options;
    bool writing;
    uint8_t code;
  };
  // The codes are those DOS passes to its critical-error handler: 02h for a drive that is not
  // ready, 0Ch for a general failure and 00h for write protection.
  const Case cases[] = {{"\ninserted A: none", false, 0x02}, {" unreadable", false, 0x0C}, {" write-protected", true, 0x00}};
  for (const Case& c : cases) {
    auto t = pc(c.a_options);
    std::vector<CriticalErrorInfo> seen;
    t->pc->machine().set_critical_handler([&](const CriticalErrorInfo& info) {
      seen.push_back(info);
      return CriticalAnswer::fail;
    });
    FindState st;
    const uint16_t err = error_of([&] {
      if (c.writing) t->dos().create("A:\\NEW", 0);
      else t->dos().find_first("A:\\*.*", 0, st);
    });
    EXPECT_EQ(err, dos_code::critical_base + c.code) << c.a_options;
    // The answer "fail" ends the call at once, so the handler is asked a single time. ASSERT stops
    // here on an empty list, before seen[0] is read.
    ASSERT_EQ(seen.size(), 1u) << c.a_options;
    EXPECT_EQ(seen[0].di, c.code);
    // AL holds the drive, 0 for A:, and bit 0 of AH tells a write from a read.
    EXPECT_EQ(seen[0].al, 0);
    EXPECT_EQ(seen[0].ah & 0x01, c.writing ? 1 : 0);
  }
  // The diskette put in while the handler asks: "retry" finds it there.
  auto t = pc();
  put(t->dos(), "A:\\INSTALL.EXE", "x");
  const int open = t->dos().open("A:\\INSTALL.EXE", {Access::read_write});
  // The file stays open while its diskette is out, and the handle must work again once the same
  // diskette is back.
  t->pc->drives().find(0)->insert_diskette(std::nullopt);
  int calls = 0;
  t->pc->machine().set_critical_handler([&](const CriticalErrorInfo&) {
    // The diskette returns during the first call alone, so the retried write succeeds and calls
    // stays at 1.
    if (calls++ == 0) t->pc->drives().find(0)->insert_diskette(0);
    return CriticalAnswer::retry;
  });
  EXPECT_EQ(t->dos().write(open, bytes_of("y")), 1u);
  EXPECT_EQ(calls, 1);
  t->pc->drives().find(0)->insert_diskette(std::nullopt);
  // Starting again from 0 lets the same handler put the diskette back during the close as well.
  calls = 0;
  t->dos().close(open);  // a writing handle's close needs the diskette
  EXPECT_EQ(calls, 1);
  FindState st;
  EXPECT_EQ(t->dos().find_first("A:\\INSTALL.EXE", 0, st).name, "INSTALL.EXE");
  // Opening for reading and writing starts at position 0 and keeps the contents, so the one byte
  // written replaces the "x".
  EXPECT_EQ(read_all(t->dos(), "A:\\INSTALL.EXE"), "y");
}

// A host program written through DOS runs from either medium with its tail, and gives
// its return code.
TEST_P(DosOnEveryMedium, AProgramWrittenThroughDosRuns) {
  auto t = pc();
  Dos& dos = t->dos();
  dos.make_directory("C:\\BIN");
  // The host runs the file by its #! line, whatever its extension. The tail " 0 two" arrives as
  // two arguments, which $* joins with a space, so the screen shows "ran (0 two)".
  put(dos, "C:\\BIN\\HELLO.EXE", "#!/bin/sh\nprintf 'ran (%s)\\r\\n' \"$*\"\nexit 3\n");
  dos.resize_own_block(0x1000);  // room for the child
  EXPECT_EQ(dos.exec("C:\\BIN\\HELLO.EXE", " 0 two"), 3);
  EXPECT_EQ(dos.child_return_code(), 3);
  EXPECT_NE(test_support::screen_text(t->screen()).find("ran (0 two)"), std::string::npos)
      << test_support::screen_text(t->screen());
  EXPECT_EQ(error_of([&] { dos.exec("C:\\BIN\\NONE.EXE", ""); }), dos_code::file_not_found);
  EXPECT_EQ(error_of([&] { dos.exec("C:\\BIN", ""); }), dos_code::access_denied);
}

// With an image's directory current, a program on a folder drive starts in its own folder.
TEST(DosOverMixedMedia, AProgramStartsWhileAnImageIsTheCurrentDrive) {
  TestPc t("diskette A: a.img\ndrive C: c\nstart A:\\\n", nullptr,
           [](const fs::path& dir) { test_support::make_diskette_image(dir / "a.img", 1440, "KELVOSYSTEM"); });
  put(t.dos(), "C:\\PWD.EXE", "#!/bin/sh\npwd\n");
  t.dos().resize_own_block(0x1000);
  EXPECT_EQ(t.dos().exec("C:\\PWD.EXE", ""), 0);
  // The path is made canonical because the temporary directory may be reached through symbolic
  // links, which a process's working directory does not show.
  EXPECT_NE(test_support::screen_text(t.screen()).find(fs::canonical(t.dir.path() / "c").string()), std::string::npos)
      << test_support::screen_text(t.screen());
}

// Device names stand in every directory, with or without an extension, and no call
// makes, lists, renames or deletes them on the medium.
TEST_P(DosOnEveryMedium, DeviceNamesAreDevicesInEveryDirectory) {
  auto t = pc();
  Dos& dos = t->dos();
  dos.make_directory("C:\\DIR");
  put(dos, "C:\\DIR\\FILE.TXT", "data");
  // The list mixes upper and lower case, bare names and extensions, a subdirectory and the other
  // drive, since none of these may turn a device name into a file name.
  const std::vector<std::string> names = {"NUL",    "nul.txt", "C:\\DIR\\NUL", "A:\\NUL.ANY", "AUX",   "PRN",
                                          "CLOCK$", "COM1",    "COM4.X",      "LPT1",        "LPT3", "C:\\DIR\\con.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const auto& make : std::vector<std::function<int()>>{
             [&] { return dos.open(name, {Access::write}); }, [&] { return dos.create(name, file_attr::normal); },
             [&] { return dos.create_new(name, file_attr::normal); }}) {
      const int h = make();
      // The write reports its full length although nothing is kept, so a program sees no error.
      // The seek below shows that the device still has size 0.
      EXPECT_EQ(dos.write(h, bytes_of("dropped")), 7u);
      EXPECT_EQ(dos.seek(h, 0, SeekFrom::end), 0u);
      dos.close(h);
    }
    EXPECT_EQ(error_of([&] { dos.delete_file(name); }), dos_code::access_denied);
    EXPECT_EQ(error_of([&] { dos.rename_file(name, "C:\\NEW.TXT"); }), dos_code::access_denied);
    EXPECT_EQ(error_of([&] { dos.rename_file("C:\\DIR\\FILE.TXT", name); }), dos_code::access_denied);
    EXPECT_EQ(error_of([&] { dos.make_directory(name); }), dos_code::access_denied);
    // Asking for attributes differs from the calls above: the name counts as not found and not as
    // refused.
    EXPECT_EQ(error_of([&] { dos.file_attributes(name); }), dos_code::file_not_found);
  }
  // NUL reads give the end of the file at once, here and after a write.
  EXPECT_EQ(read_all(dos, "NUL"), "");
  EXPECT_EQ(read_all(dos, "C:\\DIR\\NUL.TXT"), "");
  // Nothing reached a medium: the directories hold what they held.
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"DIR"}));
  EXPECT_EQ(find_all(dos, "C:\\DIR\\*.*"), (std::vector<std::string>{".", "..", "FILE.TXT"}));
  EXPECT_EQ(find_all(dos, "A:\\*.*"), std::vector<std::string>{});
  EXPECT_EQ(read_all(dos, "C:\\DIR\\FILE.TXT"), "data");
  // A copy into NUL, as COPY makes its file, is taken and gone.
  const int in = dos.open("C:\\DIR\\FILE.TXT", {});
  // A device has no file to hide, so this must give a real handle on both media, even where
  // create_unnamed answers -1 for an ordinary name.
  const int out = dos.create_unnamed("C:\\NUL", file_attr::normal);
  ASSERT_GE(out, 0);
  std::vector<uint8_t> buf(16);
  std::size_t written = 0;
  EXPECT_EQ(dos.copy_data(in, out, buf, written), 4u);
  EXPECT_EQ(written, 4u);
  dos.copy_file_stamp(in, out);
  // Stamping and naming the device have to succeed without effect, so a copy routine needs no
  // special case for NUL.
  dos.name_new_file(out, "C:\\NUL");
  dos.close(out);
  dos.close(in);
  EXPECT_EQ(find_all(dos, "C:\\*.*"), (std::vector<std::string>{"DIR"}));
}

// CON writes go to the screen as standard output does; a read takes a line typed at
// the keyboard (Enter gives CR LF, Ctrl-Z ends the line with itself).
TEST_P(DosOnEveryMedium, ConWritesToTheScreenAndReadsATypedLine) {
  auto t = pc();
  Dos& dos = t->dos();
  // The keys are queued before the reads, which would otherwise wait for typing. The backspace
  // takes back the "b", so the first line is "ac", and the second ends at Ctrl-Z without Enter.
  t->console->text("ab").key({'\b', 0x0E}).text("c").key(keys::enter).text("xy").key({0x1A, 0x2C});
  const int h = dos.open("C:\\CON.TXT", {Access::read_write});
  EXPECT_EQ(dos.write(h, bytes_of("to the screen\r\n")), 15u);
  std::vector<uint8_t> two(2);
  std::string got;
  // A typed line may be longer than the buffer: the first read gives "ac" and the second the CR LF
  // left over from it, without asking for new keys.
  for (int i = 0; i < 2; ++i) got.append(reinterpret_cast<char*>(two.data()), dos.read(h, two));
  EXPECT_EQ(got, "ac\r\n");
  std::vector<uint8_t> line(16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data()), dos.read(h, line)), "xy\x1A");
  dos.close(h);
  // The screen shows the edited line, without the "b", and the single byte 1Ah as the two
  // characters ^Z.
  const std::string shown = "to the screen\nac\nxy^Z\n";
  EXPECT_EQ(test_support::screen_text(t->screen()).substr(0, shown.size()), shown);
  EXPECT_EQ(find_all(dos, "C:\\*.*"), std::vector<std::string>{});
}

// TEST_P bodies run only for the values listed here. A further medium would also need its own
// branch in profile_of, medium_name and pc(), which now tell just two apart.
INSTANTIATE_TEST_SUITE_P(Media, DosOnEveryMedium, testing::Values(Medium::folder, Medium::image), medium_name);

}  // namespace
