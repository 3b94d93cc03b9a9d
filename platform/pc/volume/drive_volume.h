#pragma once
// The DOS operations of a drive whose medium is no host folder (a FAT image). PcDos
// resolves a DOS path against the drive's current directory and hands the volume
// its parts below the root (upper case, "." and ".." gone, the 63-character limit
// checked); the volume does the rest and fails with DosError as DOS would.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_error.h"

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

class DriveVolume {
 public:
  virtual ~DriveVolume() = default;
  virtual bool read_only() const = 0;
  // The volume label ("" when it has none).
  virtual std::string label() const = 0;
  // What the path names, nothing when it does not exist; the root is a directory "".
  virtual std::optional<FindEntry> lookup(const DosPath& path) = 0;
  // Where the path's directory entry lies in the image: it tells a file made under a
  // name from one made under the same name later elsewhere in the directory.
  virtual std::optional<uint64_t> entry_offset(const DosPath& path) = 0;
  // The entries of a directory whose names match the pattern, "." and ".." first, then
  // in name order (as folder drives list them).
  virtual std::vector<FindEntry> list(const DosPath& directory, const std::string& pattern) = 0;
  virtual std::shared_ptr<VolumeFile> open(const DosPath& path, bool writing) = 0;
  virtual std::shared_ptr<VolumeFile> create(const DosPath& path, uint8_t attr) = 0;  // truncates
  // Where create would put a new entry for path now (nothing where it cannot tell):
  // the made-files record names it before the entry is written.
  virtual std::optional<uint64_t> new_entry_offset(const DosPath& path) {
    (void)path;
    return std::nullopt;
  }
  // A file that no entry names yet, to be named path: path free (50h when taken), or
  // with replacing a file there to replace (02h missing, 05h read-only, a directory or
  // open). Closed before name_unnamed names it, it is gone. Nothing where the volume
  // cannot make one.
  virtual std::shared_ptr<VolumeFile> create_unnamed(const DosPath& path, uint8_t attr, bool replacing) {
    (void)path, (void)attr, (void)replacing;
    return nullptr;
  }
  // Names such a file path in one step: a new entry where path is free (05h when one
  // holds it), or with replacing the old file's entry taking it over (the old file's
  // clusters freed after). The handle stays open.
  virtual void name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) {
    (void)file, (void)path, (void)replacing;
    throw DosError(dos_code::access_denied);
  }
  virtual void delete_file(const DosPath& path) = 0;
  virtual void rename(const DosPath& from, const DosPath& to) = 0;
  // The file at from takes the place of the file at to, whose name stays: to holds the
  // old file or the new one at every moment.
  virtual void replace(const DosPath& from, const DosPath& to) = 0;
  // What was written reaches the medium's own disk.
  virtual void flush() = 0;
  virtual void make_directory(const DosPath& path) = 0;
  virtual void remove_directory(const DosPath& path) = 0;
  virtual void set_attributes(const DosPath& path, uint8_t attr) = 0;
  virtual DiskFree free_space() = 0;
};

}  // namespace platform::pc
