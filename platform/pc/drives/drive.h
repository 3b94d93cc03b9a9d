#pragma once
// The PC's drives: fixed drives over host folders, and diskette drives holding a
// list of diskettes with one or none in the drive.
#include <array>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/host/beneath.h"
#include "platform/pc/volume/drive_volume.h"
#include "platform/pc/volume/host_fs.h"
#include "platform/pc/drives/profile.h"

namespace platform::pc {

class Drive {
 public:
  explicit Drive(const DriveSpec& setup);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  char letter() const { return setup_.letter; }
  DriveKind kind() const { return setup_.kind; }
  // The medium in the drive; nothing when a diskette drive is empty.
  const Medium* medium() const;
  // The critical-error code a DOS call on this drive meets: 02h no diskette,
  // 0Ch unreadable (an image that is no usable FAT volume too), 00h a write to a
  // write-protected medium (an image the user may not write too).
  std::optional<uint8_t> fault(bool writing);

  // Whether the medium in the drive is a FAT image; its volume, mounted on first use
  // and kept while the PC runs (nothing when it is no image or cannot be used).
  bool holds_image() const;
  DriveVolume* volume();
  // The volume label of the image in the drive ("" for a folder or an image without).
  std::string volume_label();

  // Ctrl-F4: the next diskette of the list (after the last the first; an empty
  // drive takes the first). Changing the diskette resets the current directory.
  void next_diskette();
  void insert_diskette(std::optional<std::size_t> index);
  std::optional<std::size_t> inserted() const { return inserted_; }
  std::size_t diskette_count() const { return setup_.diskettes.size(); }

  // A descriptor of the medium's folder, the boundary everything on the drive is
  // opened beneath; opened on first use and kept (-1 when it cannot be opened).
  int root_fd();

  // The current directory as upper-case components below the root, and once resolved
  // its host names and the folders on the way (the root first), so that names below
  // it resolve from there. current_host is empty while not known.
  std::vector<std::string> current_dir;
  std::vector<std::string> current_host;
  std::string current_rel;  // current_host joined with "/"
  std::vector<FileId> current_chain;
  std::size_t current_first_link = HostFolder::npos;  // in current_host, as HostFolder keeps it
  // The current folder's stat as changing into it found it, when it did: the first
  // listing there needs no stat of its own.
  std::optional<struct stat> current_stat;
  // Descriptors of the folders of current_chain, kept open as DOS keeps its current
  // directory: a path below any of them is looked up from there, each step beneath the
  // one before. Empty while not known (then paths are looked up from the root).
  std::vector<SharedFd> current_fds;
  // The last of current_fds was opened for reading and nobody has read it yet.
  bool current_unread = false;
  void forget_current_host();
  // The reported free space where the profile gives it: writes use it up, deleting
  // and truncating give it back.
  std::optional<uint64_t> free_bytes;

 private:
  DriveSpec setup_;
  std::optional<std::size_t> inserted_;
  UniqueFd fixed_root_;
  std::vector<UniqueFd> diskette_roots_;
  std::unique_ptr<DriveVolume> fixed_volume_;
  std::vector<std::unique_ptr<DriveVolume>> diskette_volumes_;
};

class DriveTable {
 public:
  explicit DriveTable(const std::vector<DriveSpec>& specs);
  Drive* find(uint8_t index);  // 0 = A:; nothing for a drive DOS does not know
  const Drive* find(uint8_t index) const;
  uint8_t logical_drive_count() const;  // the letter after the last drive (at least 5, as DOS's LASTDRIVE)
  void next_diskette_all();            // Ctrl-F4 acts on every diskette drive with diskettes

 private:
  std::array<std::unique_ptr<Drive>, 26> drives_;
};

}  // namespace platform::pc
