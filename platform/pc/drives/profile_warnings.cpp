/*
 * Looks over a finished profile for what would stop the installer or a batch file, and returns a
 * sentence for each problem without refusing the machine. profile_warnings takes COMSPEC and PATH
 * from the environment and has file_exists follow the DOS paths through host folders, FAT images
 * or the built-in programs. The answer has three values, and an unknown one gives no warning, so
 * that a medium which cannot be looked into is not reported as lacking a file.
 */
#include "platform/pc/drives/profile_warnings.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/builtin/builtin.h"
#include "platform/pc/fat/fat_volume.h"
#include "platform/pc/volume/dos_name.h"

namespace platform::pc {
namespace {

namespace fs = std::filesystem;

// The name must be given in upper case. The profile may hold both Path and PATH, as parsing
// compares names exactly; here they are one variable.
std::optional<std::string> environment_value(const MachineProfile& p, const std::string& name) {
  std::optional<std::string> value;
  for (const auto& [n, v] : p.environment)
    if (dos_upper(n) == name) value = v;  // a later line replaces an earlier one, as SET does
  return value;
}

const DriveSpec* drive_of(const MachineProfile& p, char letter) {
  for (const auto& d : p.drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// Null for a diskette drive that is empty or whose index lies past its diskettes; callers must
// test for it.
const Medium* medium_of(const DriveSpec& d) {
  if (d.kind == DriveKind::fixed) return &d.fixed;
  if (!d.inserted || *d.inserted >= d.diskettes.size()) return nullptr;
  return &d.diskettes[*d.inserted];
}

// The host entry of a DOS name in a folder, found as DOS finds it (case ignored,
// names no DOS name hidden).
std::optional<fs::path> host_entry(const fs::path& folder, const std::string& dos_name) {
  // A folder that cannot be opened sets ec and gives an end iterator, so it looks like a folder
  // without the name.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const auto name = dos_name_of_host(entry.path().filename().string());
    if (name && *name == dos_upper(dos_name)) return entry.path();
  }
  return std::nullopt;
}

enum class Found { yes, no, unknown };

// Whether a DOS file path names a file on the machine as it starts; unknown where the
// medium cannot be read here.
Found file_exists(const MachineProfile& p, const std::string& dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return Found::unknown;  // relative to a current folder
  const char letter = dos_upper(dos_path.substr(0, 1))[0];
  const std::vector<std::string> parts = split_dos_path(dos_path.substr(2));
  if (parts.empty()) return Found::no;
  const DriveSpec* drive = drive_of(p, letter);
  if (!drive) {
    // The built-in programs lie in the root of their drive: one part after the drive can name a
    // file, a path with a folder cannot.
    if (p.builtin_drive != letter || parts.size() != 1) return Found::no;
    return builtin::find_builtin(dos_upper(parts[0])) ? Found::yes : Found::no;
  }
  const Medium* m = medium_of(*drive);
  if (!m || m->unreadable) return Found::no;
  std::error_code ec;
  if (fs::is_regular_file(m->folder, ec)) {
    try {
      // Opened as write-protected whatever the profile says, since this only looks a name up.
      fat::FatVolume volume(m->folder, true, drive->kind == DriveKind::fixed);
      std::vector<std::string> upper;
      for (const auto& part : parts) upper.push_back(dos_upper(part));
      const auto entry = volume.lookup(upper);
      return entry && !(entry->attr & file_attr::directory) ? Found::yes : Found::no;
    } catch (const std::exception&) {
      return Found::unknown;  // in use by another PC, or unreadable here
    }
  }
  // Goes down one part at a time, because the host's spelling of each folder may differ in case
  // from the DOS path.
  fs::path at = m->folder;
  for (const auto& part : parts) {
    const auto next = host_entry(at, part);
    if (!next) return Found::no;
    at = *next;
  }
  return fs::is_regular_file(at, ec) ? Found::yes : Found::no;
}

// For an image the test falls on the image file itself. For a folder not made yet it climbs to the
// nearest one that exists: if /home/pc/a/b and /home/pc/a are missing, /home/pc is tested.
bool writable(const DriveSpec& d) {
  if (d.kind != DriveKind::fixed || d.fixed.write_protected || d.fixed.unreadable) return false;
  if (d.free_bytes && *d.free_bytes == 0) return false;
  // A folder made on first use (the built-in machine's C:) is made in the nearest one there.
  fs::path at = d.fixed.folder;
  std::error_code ec;
  while (!fs::exists(at, ec) && at.has_relative_path() && at != at.parent_path()) at = at.parent_path();
  return ::access(at.c_str(), W_OK) == 0;
}

}  // namespace

std::vector<std::string> profile_warnings(const MachineProfile& p) {
  std::vector<std::string> out;
  const auto comspec = environment_value(p, "COMSPEC");
  if (!comspec || comspec->empty())
    out.push_back("no env COMSPEC=: the installer cannot unpack the archives (LHA.EXE runs through the command "
                  "interpreter), and kelv cannot run a batch file");
  else if (file_exists(p, *comspec) == Found::no)
    out.push_back("COMSPEC=" + *comspec + " names no file on this machine: the installer cannot unpack the archives, "
                  "and kelv cannot run a batch file");
  const std::string path = environment_value(p, "PATH").value_or("");
  bool lha = false, unknown = false;
  // For Z:\;C:\DOS the pieces are 0 to 3 and 4 to 10, and start = 11 ends the loop. An empty PATH
  // gives one empty piece, which is skipped.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(';', start), path.size());
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      if (dir.back() != '\\') dir += '\\';
      const Found f = file_exists(p, dir + "LHA.EXE");
      lha = lha || f == Found::yes;
      unknown = unknown || f == Found::unknown;
    }
    start = end + 1;
  }
  // One folder that could not be looked into is enough to hold the warning back, as the program
  // may be there.
  if (!lha && !unknown)
    out.push_back("LHA.EXE is not along " + (path.empty() ? std::string("PATH (none given)") : "PATH=" + path) +
                  ": the installer cannot unpack the Kelvo System Disk (env PATH=Z:\\ finds the built-in one)");
  bool fixed = false, diskette = false;
  for (const auto& d : p.drives) {
    fixed = fixed || writable(d);
    diskette = diskette || (d.kind == DriveKind::diskette && medium_of(d));
  }
  if (!fixed) out.push_back("no fixed drive can be written: the installer has no drive to install Kelvo onto");
  if (!diskette)
    out.push_back("no diskette drive holds a diskette: the installer finds no install diskette (inserted A: 1)");
  return out;
}

}  // namespace platform::pc
