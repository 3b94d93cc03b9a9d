#pragma once
// The DOS operations of a drive's medium: a host folder (FolderVolume) or a FAT image
// (FatVolume). PcDos resolves a DOS path against the drive's current directory and
// hands the volume its parts below the root (upper case, "." and ".." gone, the
// 63-character limit checked); the volume does the rest and fails with DosError as
// DOS would. Both media keep the rules of SHARE for open files: an open file is not
// deleted, replaced, created over or moved to another directory (05h), and a
// directory is renamed in its parent only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_error.h"
#include "platform/pc/host/beneath.h"
#include "platform/pc/volume/made_files_book.h"

namespace platform::pc {

using DosPath = std::vector<std::string>;

// A fault of the medium itself: a damaged structure, a sector past the image's end,
// a host read or write error. PcDos raises the critical error with its code.
class VolumeFault : public std::runtime_error {
 public:
  VolumeFault(uint8_t code, bool damaged_table, const std::string& what)
      : std::runtime_error(what), code_(code), damaged_table_(damaged_table) {}
  uint8_t code() const { return code_; }  // the critical-error code (08h, 0Ah, 0Bh, 0Ch)
  bool damaged_table() const { return damaged_table_; }  // AH bit 7: the allocation table is bad

 private:
  uint8_t code_ = 0x0C;
  bool damaged_table_ = false;
};

namespace fault_code {
inline constexpr uint8_t sector_not_found = 0x08;
inline constexpr uint8_t write_fault = 0x0A;
inline constexpr uint8_t read_fault = 0x0B;
inline constexpr uint8_t general_failure = 0x0C;
}  // namespace fault_code

// An open file of a volume; it keeps its own position.
class VolumeFile {
 public:
  virtual ~VolumeFile() = default;
  virtual std::size_t read(std::span<uint8_t> buffer) = 0;
  virtual std::size_t write(std::span<const uint8_t> data) = 0;  // fewer when the disk is full
  virtual uint32_t seek(int64_t offset, SeekFrom from) = 0;
  virtual DosStamp stamp() const = 0;
  virtual void set_stamp(DosStamp stamp) = 0;
  // A file written through this handle and not stamped gets the time of its closing.
  virtual void close() = 0;
};

// A host program as its volume hands it to be started: a host path, and descriptors
// of the file and of a working folder where the volume has them (-1 where not).
// keep holds what must outlive the run (a private copy of a program in an image).
struct ProgramFile {
  std::string program;
  UniqueFd program_fd;
  std::filesystem::path working_folder;  // a folder of the program's own (empty: the current directory's)
  UniqueFd folder_fd;
  std::shared_ptr<void> keep;
};

class DriveVolume {
 public:
  virtual ~DriveVolume() = default;
  virtual bool read_only() const = 0;
  // The volume label ("" when it has none).
  virtual std::string label() const = 0;
  // Where the volume writes down the files it makes under a name.
  void keep_made_files(MadeFilesBook* book) { made_files_ = book; }

  // What the path names, nothing when it does not exist; the root is a directory "".
  virtual std::optional<FindEntry> lookup(const DosPath& path) = 0;
  // Where the path's directory entry lies in the image: it tells a file made under a
  // name from one made under the same name later elsewhere in the directory.
  virtual std::optional<uint64_t> entry_offset(const DosPath& path) = 0;
  // The entries of a directory whose names match the pattern, "." and ".." first, then
  // in name order.
  virtual std::vector<FindEntry> list(const DosPath& directory, const std::string& pattern) = 0;
  // A search of a directory (the path's last part is the pattern): the entries whose
  // names match and whose hidden, system and directory flags the mask allows, in
  // list's order, into state (those found as find_next comes to them through its source).
  virtual void find(const DosPath& pattern, uint8_t attr_mask, FindState& state);
  // The directory becomes the drive's current one (03h when it is none): a volume
  // may keep it at hand for the paths below it.
  virtual void change_directory(const DosPath& path);
  // The drive's current directory is its root again (a new diskette in the drive).
  virtual void forget_current() {}

  virtual std::shared_ptr<VolumeFile> open(const DosPath& path, Access access) = 0;
  // Truncates a file that is there; with only_new, the name must be free (50h).
  virtual std::shared_ptr<VolumeFile> create(const DosPath& path, uint8_t attr, bool only_new = false) = 0;
  // Where create would put a new entry for path now (nothing where it cannot tell).
  virtual std::optional<uint64_t> new_entry_offset(const DosPath& path) {
    (void)path;
    return std::nullopt;
  }
  // A file that no entry names yet, to be named path: path free (50h when taken), or
  // with replacing a file there to replace (02h missing, 05h read-only, a directory or
  // open). Closed before name_unnamed names it, it is gone. Nothing where the volume
  // cannot make one (50h all the same when the name is taken).
  virtual std::shared_ptr<VolumeFile> create_unnamed(const DosPath& path, uint8_t attr, bool replacing);
  // Names such a file path in one step: a new entry where path is free (05h when one
  // holds it), or with replacing the old file's entry taking it over (the old file's
  // clusters freed after). The handle stays open.
  virtual void name_unnamed(VolumeFile& file, const DosPath& path, bool replacing);
  virtual void delete_file(const DosPath& path) = 0;
  virtual void rename(const DosPath& from, const DosPath& to) = 0;
  // The file at from takes the place of the file at to, whose name stays: to holds the
  // old file or the new one at every moment.
  virtual void replace(const DosPath& from, const DosPath& to) = 0;
  // What was written reaches the medium's own disk.
  virtual void flush() = 0;
  // The file's data and its directory entry reach the medium's disk.
  virtual void commit(VolumeFile& file);
  // The file's bytes on the disk, its name not necessarily (commit where the medium
  // knows no difference); flush() then brings what replacements changed.
  virtual void commit_data(VolumeFile& file) { commit(file); }
  // Moves up to most bytes from one file to the other, to, of this volume, without a
  // buffer where the medium can; nothing where it cannot (a read and a write do it).
  virtual std::optional<std::size_t> copy_data(VolumeFile& from, VolumeFile& to, std::size_t most);
  // Gives to, a file of this volume, the stamp of from.
  virtual void copy_stamp(VolumeFile& from, VolumeFile& to) { to.set_stamp(from.stamp()); }
  virtual void make_directory(const DosPath& path) = 0;
  virtual void remove_directory(const DosPath& path) = 0;
  virtual void set_attributes(const DosPath& path, uint8_t attr) = 0;
  virtual DiskFree free_space() = 0;
  // A file of the volume as a host program to start: by default a private copy of
  // its bytes, removed however the PC ends, with its folder to work in.
  virtual ProgramFile program_file(const DosPath& path);
  // The directory as a host folder to work in (nothing where the medium has none).
  virtual std::optional<std::pair<std::filesystem::path, UniqueFd>> host_folder(const DosPath& path);
  // Another process may change the volume (a host program runs).
  virtual void others_at_work() {}

 protected:
  MadeFilesBook* made_files_ = nullptr;
};

// The DOS form of a label found by attribute 08h: up to eleven characters, with a
// dot after the eighth when there are more ("KELVO SYSTE" -> "KELVO SY.STE").
std::string label_entry_name(const std::string& label);

}  // namespace platform::pc
