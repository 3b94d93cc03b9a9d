/*
 * Finds the usable drives by selecting each candidate and reading back which one is current, and
 * makes a directory current, creating it if need be.
 */
#include "install/transfer/drives.h"

#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install {

using platform::DosError;
using transfer::change_dir;
using transfer::current_dir;

namespace {

std::string drive_name(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

bool same_drive_prefix(const std::string& dir, const std::string& name) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return dir.size() >= 2 && up(dir[0]) == up(name[0]) && dir[1] == ':';
}

// The drive test: select the drive, see that it took, and go back.
bool drive_passes(Session& s, const std::string& name) {
  platform::Dos& dos = s.sys.dos;
  const std::string remembered = current_dir(dos).substr(0, 2);
  // The drive already current passes from the start, even if selecting it again fails.
  bool passes = same_drive_prefix(remembered, name);
  try {
    change_dir(dos, name);
    if (same_drive_prefix(current_dir(dos), name)) passes = true;
  } catch (const DosError&) {
  }
  try {
    change_dir(dos, remembered);
  } catch (const DosError&) {
  }
  return passes;
}

}  // namespace

DriveLists find_drives(Session& s) {
  DriveLists lists;
  const uint16_t equipment = s.sys.machine.equipment_word();
  // Bits 6 and 7 hold the number of diskette drives less one: 0x0041 gives 1 + 1 = 2, so A: and
  // B:.
  const int diskettes = ((equipment >> 6) & 0x03) + 1;
  for (int d = 0; d < diskettes; ++d) lists.diskette.push_back(drive_name(d));
  // With one diskette drive the search still starts at C:, leaving B: out of both lists; with
  // three it starts at D:.
  const int first_other = diskettes <= 2 ? 2 : diskettes;
  for (int d = first_other; d <= 25; ++d)
    if (drive_passes(s, drive_name(d))) lists.other.push_back(drive_name(d));
  return lists;
}

// Entering comes first, so an existing directory is no error. DOS makes only the last level, so
// the parent must exist.
bool make_target_dir(Session& s, const std::string& path) {
  try {
    change_dir(s.sys.dos, path);
    return true;
  } catch (const DosError&) {
  }
  transfer::make_dir(s.sys.dos, path);  // an error here is not caught
  try {
    change_dir(s.sys.dos, path);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace install
