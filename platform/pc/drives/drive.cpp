#include "platform/pc/drives/drive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/pc/fat/fat_volume.h"

namespace platform::pc {

namespace {
bool is_image_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Drive::Drive(const DriveSpec& setup)
    : free_bytes(setup.free_bytes),
      setup_(setup),
      inserted_(setup.inserted),
      diskette_roots_(setup.diskettes.size()),
      diskette_volumes_(setup.diskettes.size()) {
  setup_.fixed.image = setup_.kind == DriveKind::fixed && is_image_file(setup_.fixed.folder);
  for (auto& m : setup_.diskettes) m.image = is_image_file(m.folder);
  // An image has its own free space.
  if (setup_.fixed.image) free_bytes.reset();
}

bool Drive::holds_image() const {
  const Medium* m = medium();
  return m && m->image;
}

DriveVolume* Drive::volume() {
  if (!holds_image()) return nullptr;
  auto& v = setup_.kind == DriveKind::fixed ? fixed_volume_ : diskette_volumes_[*inserted_];
  if (!v) {
    try {
      const Medium* m = medium();
      auto fat = std::make_unique<fat::FatVolume>(m->folder, m->write_protected, setup_.kind == DriveKind::fixed);
      // A kill in the middle of a FAT write leaves the second copy behind: the PC that
      // holds the image next puts it back in step.
      fat->mend_after_kill();
      v = std::move(fat);
    } catch (const std::exception&) {
      return nullptr;  // not usable now; tried again at the next call
    }
  }
  return v.get();
}

std::string Drive::volume_label() {
  DriveVolume* v = volume();
  return v ? v->label() : "";
}

int Drive::root_fd() {
  const Medium* m = medium();
  if (!m) return -1;
  UniqueFd& fd = setup_.kind == DriveKind::fixed ? fixed_root_ : diskette_roots_[*inserted_];
  if (!fd.valid()) fd = UniqueFd(::open(m->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return fd.get();
}

void Drive::forget_current_host() {
  current_host.clear();
  current_rel.clear();
  current_chain.clear();
  current_first_link = HostFolder::npos;
  current_stat.reset();
  current_fds.clear();
  current_unread = false;
}

const Medium* Drive::medium() const {
  if (setup_.kind == DriveKind::fixed) return &setup_.fixed;
  if (!inserted_ || *inserted_ >= setup_.diskettes.size()) return nullptr;
  return &setup_.diskettes[*inserted_];
}

std::optional<uint8_t> Drive::fault(bool writing) {
  const Medium* m = medium();
  if (!m) return uint8_t{0x02};
  if (m->unreadable) return uint8_t{0x0C};
  if (writing && m->write_protected) return uint8_t{0x00};
  if (m->image) {
    DriveVolume* v = volume();
    if (!v) return uint8_t{0x0C};
    if (writing && v->read_only()) return uint8_t{0x00};
  }
  return std::nullopt;
}

void Drive::next_diskette() {
  if (setup_.kind != DriveKind::diskette || setup_.diskettes.empty()) return;
  inserted_ = inserted_ ? (*inserted_ + 1) % setup_.diskettes.size() : 0;
  current_dir.clear();
  forget_current_host();
}

void Drive::insert_diskette(std::optional<std::size_t> index) {
  inserted_ = index;
  current_dir.clear();
  forget_current_host();
}

DriveTable::DriveTable(const std::vector<DriveSpec>& specs) {
  for (const auto& setup : specs) {
    auto index = static_cast<std::size_t>(setup.letter - 'A');
    if (index < drives_.size()) drives_[index] = std::make_unique<Drive>(setup);
  }
}

Drive* DriveTable::find(uint8_t index) {
  return index < drives_.size() ? drives_[index].get() : nullptr;
}

const Drive* DriveTable::find(uint8_t index) const {
  return index < drives_.size() ? drives_[index].get() : nullptr;
}

uint8_t DriveTable::logical_drive_count() const {
  uint8_t count = 5;
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (drives_[i] && i + 1 > count) count = static_cast<uint8_t>(i + 1);
  return count;
}

void DriveTable::next_diskette_all() {
  for (auto& d : drives_)
    if (d && d->kind() == DriveKind::diskette) d->next_diskette();
}

}  // namespace platform::pc
