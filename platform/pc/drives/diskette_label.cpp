/*
 * Names a diskette by the first source that gives a usable name, and builds the status line in two
 * steps: the drive table is first reduced to plain records, which are then turned into text. Fixed
 * drives and diskette drives with an empty list are left out.
 */
#include "platform/pc/drives/diskette_label.h"

namespace platform::pc {

std::string diskette_label(const Medium& diskette, const std::string& volume_label) {
  if (!diskette.label.empty()) return diskette.label;
  // "NO NAME" is what formatting programs write where the user gave no label.
  if (!volume_label.empty() && volume_label != "NO NAME") return volume_label;
  std::filesystem::path folder = diskette.folder;
  if (folder.filename().empty()) folder = folder.parent_path();  // "disks/system/"
  return folder.filename().string();
}

std::string diskette_status_text(const std::vector<DriveShown>& drives) {
  std::string out;
  for (const auto& d : drives) {
    if (!out.empty()) out += "   ";
    out += std::string(1, d.letter) + ": ";
    out += d.label ? *d.label + " (" + std::to_string(d.number) + " of " + std::to_string(d.count) + ")" : "no diskette";
  }
  return out;
}

std::string diskette_status_text(DriveTable& drives) {
  std::vector<DriveShown> shown;
  for (uint8_t i = 0; i < 26; ++i) {
    Drive* d = drives.find(i);
    if (!d || d->kind() != DriveKind::diskette || d->diskette_count() == 0) continue;
    DriveShown s;
    s.letter = d->letter();
    s.count = d->diskette_count();
    if (const Medium* m = d->medium()) {
      // Asking for an image's volume label may open the image; one that cannot be used yields an
      // empty label, so its file name is shown.
      s.label = diskette_label(*m, d->holds_image() ? d->volume_label() : "");
      s.number = *d->inserted() + 1;
    }
    shown.push_back(s);
  }
  return diskette_status_text(shown);
}

}  // namespace platform::pc
