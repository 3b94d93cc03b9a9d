/*
 * Settles which drive the installer reads from and which root it writes to. Each choice repeats a
 * menu until a drive passes its test: the install files present for the source, enough free bytes
 * for the target. The drive is made current before it is accepted. A DOS error on the way goes to
 * stop_if_critical first and, if that returns, counts as a failed try.
 */
#include "install/transfer/source_target.h"

#include <algorithm>

#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "install/screen/menus.h"
#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install::transfer {

using platform::DosError;

namespace {

const char* const install_set[] = {"install.exe", "kelv.exe", "tesselor.exe", "tolvian.res"};

// The names carry no drive or directory, so this tests whatever directory is current: change_dir
// has to come first for a newly chosen drive.
bool install_set_present(Session& s) {
  for (const char* name : install_set) {
    try {
      if (!file_exists(s.sys.dos, name)) return false;
    } catch (const DosError&) {
      stop_if_critical(s);
      return false;
    }
  }
  return true;
}

void write_lines(Session& s, std::initializer_list<const char*> lines) {
  s.windows.clear_window();
  int row = 1;
  for (const char* line : lines) s.windows.write_field(row++, 1, 66, line);
}

int drive_menu(Session& s, const std::vector<std::string>& drives) {
  screen::Ui ui = s.ui();
  const int chosen = *screen::bar_menu(ui, 12, 36, 4, 23, drives, "", 1);
  // The choice counts from 1, and check_abort sees it before any caller turns it into an index.
  check_abort(s, static_cast<uint16_t>(chosen));
  return chosen;
}

}  // namespace

double free_space(Session& s, char drive_letter) {
  char upper = drive_letter >= 'a' && drive_letter <= 'z' ? static_cast<char>(drive_letter - 'a' + 'A') : drive_letter;
  if (upper < 'A' || upper > 'Z') throw DosError(platform::dos_code::invalid_drive);
  const platform::DiskFree f = s.sys.dos.free_space(static_cast<uint8_t>(upper - 'A'));
  // Casting the first factor makes the whole product floating point, so large drives do not
  // overflow an integer: 2,000 clusters of 4 sectors of 512 bytes give 4,096,000.
  return static_cast<double>(f.available_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
}

std::string choose_install_source(Session& s, const std::vector<std::string>& diskette_drives) {
  if (install_set_present(s)) {
    const std::string cd = current_dir(s.sys.dos);
    // A trailing backslash marks a root, so a subdirectory on a diskette still leads to the menu.
    // "A:\" loses its backslash to match the list entry "A:".
    if (!cd.empty() && cd.back() == '\\') {
      const std::string name = cd.substr(0, cd.size() - 1);
      if (std::find(diskette_drives.begin(), diskette_drives.end(), name) != diskette_drives.end()) return cd;
    }
  }
  write_lines(s, {"To install Kelvo, I need to know which drive contains the Kelvo",
                  "Install diskette. Please select the location from the menu shown",
                  "below. Use the arrow keys (\x18,\x19) to move the lighted bar over",
                  "the drive and press <Enter>.  Thank you!"});
  for (;;) {
    const std::string root = diskette_drives[static_cast<std::size_t>(drive_menu(s, diskette_drives) - 1)] + "\\";
    try {
      change_dir(s.sys.dos, root);
    } catch (const DosError&) {
      stop_if_critical(s);
      continue;
    }
    if (install_set_present(s)) return root;
  }
}

std::optional<std::string> choose_target(Session& s, const std::vector<std::string>& other_drives) {
  if (other_drives.empty()) return std::nullopt;
  for (;;) {
    write_lines(s, {"Welcome to Kelvo.  This system needs 1,600,160 bytes of disk space",
                    "to install properly.  To begin, I need to know where to put Kelvo.",
                    "Please select the location from the menu shown below.  Use the",
                    "arrow keys (\x18,\x19) to move the lighted bar over the drive and press",
                    "<Enter>.  Thank you!"});
    const std::string name = other_drives[static_cast<std::size_t>(drive_menu(s, other_drives) - 1)];
    double free = 0;
    try {
      free = free_space(s, name[0]);
      change_dir(s.sys.dos, name + "\\");
    } catch (const DosError&) {
      stop_if_critical(s);
      continue;
    }
    // The comparison is strict: exactly 1,600,160 free bytes is refused. A refused drive stays
    // current until another choice succeeds.
    if (free > required_space_bytes) return name + "\\";
    const uint8_t a5 = screen::scheme(s.db, 5).attr;
    s.windows.write_field(9, 2, 64, "There is not enough space on this drive.  Press <Enter> to retry.");
    s.windows.set_cursor(9, 66);
    s.windows.set_field_attr(9, 1, 67, a5);
    // Waiting here keeps the message readable; the next line blanks it before the menu returns.
    read_char(s.sys.keyboard);
    s.windows.write_field(9, 1, 67, "");
  }
}

}  // namespace install::transfer
