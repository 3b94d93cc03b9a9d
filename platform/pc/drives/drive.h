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
#include "platform/pc/volume/folder_volume.h"
#include "platform/pc/volume/host_fs.h"
#include "platform/pc/drives/profile.h"

namespace platform::pc {

class Drive {
 public:
  // folders: what the folder volumes of the PC share.
  Drive(const DriveSpec& setup, FolderVolumes& folders);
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

  // Whether the medium in the drive is a FAT image.
  bool holds_image() const;
  // The volume of the medium in the drive (a folder or an image), made on first use and
  // kept while the PC runs; nothing when the drive is empty or the image cannot be used.
  DriveVolume* volume();
  // The volume of the medium in the drive where one was made already, else nothing.
  DriveVolume* volume_made();
  // The volume label of the medium in the drive ("" where it has none).
  std::string volume_label();
  // Where the drive's volumes write down the files they make under a name.
  void keep_made_files(MadeFilesBook* book) { made_files_ = book; }
  // Another process may change the drive's media (a host program runs).
  void others_at_work();

  // Ctrl-F4: the next diskette of the list (after the last the first; an empty
  // drive takes the first). Changing the diskette resets the current directory.
  void next_diskette();
  void insert_diskette(std::optional<std::size_t> index);
  std::optional<std::size_t> inserted() const { return inserted_; }
  std::size_t diskette_count() const { return setup_.diskettes.size(); }

  // The current directory as upper-case components below the root.
  std::vector<std::string> current_dir;
  // The reported free space where the profile gives it: writes use it up, deleting
  // and truncating give it back.
  std::optional<uint64_t> free_bytes;

 private:
  std::unique_ptr<DriveVolume>& volume_slot();
  void medium_changed();

  DriveSpec setup_;
  std::optional<std::size_t> inserted_;
  FolderVolumes& folders_;
  MadeFilesBook* made_files_ = nullptr;
  std::unique_ptr<DriveVolume> fixed_volume_;
  std::vector<std::unique_ptr<DriveVolume>> diskette_volumes_;
};

// The volume label of a folder from its profile label: what a label entry can hold
// (upper case, no character a DOS name may not hold but the blank), eleven at most.
std::string folder_volume_label(const std::string& profile_label);

class DriveTable {
 public:
  explicit DriveTable(const std::vector<DriveSpec>& specs);
  Drive* find(uint8_t index);  // 0 = A:; nothing for a drive DOS does not know
  const Drive* find(uint8_t index) const;
  uint8_t logical_drive_count() const;  // the letter after the last drive (at least 5, as DOS's LASTDRIVE)
  void next_diskette_all();            // Ctrl-F4 acts on every diskette drive with diskettes
  FolderVolumes& folders() { return *folders_; }
  void keep_made_files(MadeFilesBook* book);
  void others_at_work();

 private:
  std::unique_ptr<FolderVolumes> folders_ = std::make_unique<FolderVolumes>();
  std::array<std::unique_ptr<Drive>, 26> drives_;
};

}  // namespace platform::pc
