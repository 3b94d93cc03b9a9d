/*
 * Keeps each drive's list of media and opens a volume over a medium only when it is first asked
 * for. Nearly everything goes through medium(), which says what is in the drive now; volume() then
 * fills that medium's slot with a folder or FAT volume. Slots outlive a change of diskette, so a
 * diskette put back finds its volume again. The table maps letters to drives and passes table-wide
 * calls on to them.
 */
#include "platform/pc/drives/drive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/pc/fat/fat_volume.h"
#include "platform/pc/volume/dos_name.h"

namespace platform::pc {

namespace {
bool is_image_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Drive::Drive(const DriveSpec& setup, FolderVolumes& folders)
    : free_bytes(setup.free_bytes),
      setup_(setup),
      inserted_(setup.inserted),
      folders_(folders),
      diskette_volumes_(setup.diskettes.size()) {
  // Decided once, here: a path that is missing or is no regular file counts as a folder.
  setup_.fixed.image = setup_.kind == DriveKind::fixed && is_image_file(setup_.fixed.folder);
  for (auto& m : setup_.diskettes) m.image = is_image_file(m.folder);
  // An image has its own free space.
  if (setup_.fixed.image) free_bytes.reset();
}

bool Drive::holds_image() const {
  const Medium* m = medium();
  return m && m->image;
}

std::unique_ptr<DriveVolume>& Drive::volume_slot() {
  // For a diskette drive this dereferences the inserted index unchecked, so callers must have a
  // non-null medium() first.
  return setup_.kind == DriveKind::fixed ? fixed_volume_ : diskette_volumes_[*inserted_];
}

DriveVolume* Drive::volume() {
  const Medium* m = medium();
  if (!m) return nullptr;
  auto& v = volume_slot();
  if (!v) {
    if (!m->image) {
      v = std::make_unique<FolderVolume>(m->folder, m->write_protected, free_bytes, folder_volume_label(m->label), folders_);
    } else {
      try {
        auto fat = std::make_unique<fat::FatVolume>(m->folder, m->write_protected, setup_.kind == DriveKind::fixed);
        // A kill in the middle of a FAT write leaves the second copy behind: the PC that
        // holds the image next puts it back in step.
        fat->mend_after_kill();
        // The slot is filled only after mending succeeded; an exception before this leaves it
        // empty, which is what makes the next call try again.
        v = std::move(fat);
      } catch (const std::exception&) {
        return nullptr;  // not usable now; tried again at the next call
      }
    }
  }
  // Passed on at every call, so a volume made before the book was set gets it too.
  v->keep_made_files(made_files_);
  return v.get();
}

DriveVolume* Drive::volume_made() {
  return medium() ? volume_slot().get() : nullptr;
}

std::string Drive::volume_label() {
  DriveVolume* v = volume();
  return v ? v->label() : "";
}

void Drive::others_at_work() {
  if (fixed_volume_) fixed_volume_->others_at_work();
  for (auto& v : diskette_volumes_)
    if (v) v->others_at_work();
}

// A new diskette in the drive: its current directory is the root.
void Drive::medium_changed() {
  current_dir.clear();
  if (medium() && volume_slot()) volume_slot()->forget_current();
}

const Medium* Drive::medium() const {
  if (setup_.kind == DriveKind::fixed) return &setup_.fixed;
  // An index past the list, which insert_diskette() accepts, counts as an empty drive.
  if (!inserted_ || *inserted_ >= setup_.diskettes.size()) return nullptr;
  return &setup_.diskettes[*inserted_];
}

std::optional<uint8_t> Drive::fault(bool writing) {
  const Medium* m = medium();
  if (!m) return uint8_t{0x02};
  // Tested before volume(), so a medium marked unreadable is never opened here.
  if (m->unreadable) return uint8_t{0x0C};
  if (writing && m->write_protected) return uint8_t{0x00};
  DriveVolume* v = volume();
  if (!v) return uint8_t{0x0C};
  if (writing && v->read_only()) return uint8_t{0x00};
  return std::nullopt;
}

void Drive::next_diskette() {
  if (setup_.kind != DriveKind::diskette || setup_.diskettes.empty()) return;
  // With four diskettes, index 3 goes to (3 + 1) % 4 = 0.
  inserted_ = inserted_ ? (*inserted_ + 1) % setup_.diskettes.size() : 0;
  medium_changed();
}

void Drive::insert_diskette(std::optional<std::size_t> index) {
  inserted_ = index;
  medium_changed();
}

DriveTable::DriveTable(const std::vector<DriveSpec>& specs) {
  for (const auto& setup : specs) {
    // A letter below 'A' wraps to a huge index and is dropped like one past 'Z'; of two specs with
    // one letter the later wins.
    auto index = static_cast<std::size_t>(setup.letter - 'A');
    if (index < drives_.size()) drives_[index] = std::make_unique<Drive>(setup, *folders_);
  }
}

Drive* DriveTable::find(uint8_t index) {
  return index < drives_.size() ? drives_[index].get() : nullptr;
}

const Drive* DriveTable::find(uint8_t index) const {
  return index < drives_.size() ? drives_[index].get() : nullptr;
}

uint8_t DriveTable::logical_drive_count() const {
  // A last drive G: (index 6) gives 7; a last drive C: leaves 5.
  uint8_t count = 5;
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (drives_[i] && i + 1 > count) count = static_cast<uint8_t>(i + 1);
  return count;
}

void DriveTable::keep_made_files(MadeFilesBook* book) {
  for (auto& d : drives_)
    if (d) d->keep_made_files(book);
}

void DriveTable::others_at_work() {
  for (auto& d : drives_)
    if (d) d->others_at_work();
}

std::string folder_volume_label(const std::string& profile_label) {
  std::string label;
  for (char c : dos_upper(profile_label)) {
    // The cut may land on a blank, so trimming comes afterwards: "Kelvo Disk 2" is cut to "KELVO
    // DISK " and ends as "KELVO DISK".
    if (label.size() == 11) break;
    if (c == ' ' || is_valid_83(std::string(1, c))) label += c;
  }
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

void DriveTable::next_diskette_all() {
  for (auto& d : drives_)
    if (d && d->kind() == DriveKind::diskette) d->next_diskette();
}

}  // namespace platform::pc
