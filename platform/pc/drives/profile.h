#pragma once
// The machine profile: what the PC is made of, read by the PC alone (as an
// emulator reads its configuration). The text format is described in the README.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::pc {

struct Medium {
  std::filesystem::path folder;  // a host folder, or a FAT image file
  bool image = false;            // the folder is a regular file: a FAT image (set where the drive is made)
  bool write_protected = false;
  bool unreadable = false;
  // What the PC shows for a diskette (empty: its folder's name); a folder's volume label
  // as DOS finds it, too (upper case, eleven characters at most).
  std::string label;
  int line = 0;  // of the profile that gives it
};

enum class DriveKind { fixed, diskette };

struct DriveSpec {
  char letter = 'C';
  DriveKind kind = DriveKind::fixed;
  Medium fixed;                       // the folder of a fixed drive
  std::vector<Medium> diskettes;      // the diskettes that go with a diskette drive
  std::optional<std::size_t> inserted;  // index into diskettes; none: the drive is empty
  std::optional<uint64_t> free_bytes;   // reported free space, when a test needs an exact figure
  int line = 0;                         // where the profile first names the drive
};

enum class Display { colour, monochrome };

struct MachineProfile {
  Display display = Display::colour;
  int diskette_drives = 2;  // 1 to 4, as the equipment word reports them
  uint32_t conventional_memory_kb = 640;
  std::vector<DriveSpec> drives;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string start_directory = "C:\\";  // current drive and directory at start
  int start_line = 0;                      // where the profile gives it (0: not given)
  std::optional<char> builtin_drive = 'Z';  // the drive of the built-in programs, if any
  int builtin_line = 0;                     // where the profile gives it (0: not given)
  std::filesystem::path screenshots;        // where Ctrl-F5 writes (empty: the user's state folder)
};

class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a profile; relative folders are taken from base_dir. Throws ProfileError
// "SOURCE:LINE: what is wrong" for anything it cannot use. Comments (# at the start
// or after a blank) and CR line ends are allowed on every line.
MachineProfile parse_profile(const std::string& text, const std::filesystem::path& base_dir,
                             const std::string& source = "profile");
// Throws ProfileError for a drive folder that does not exist or is no folder, an
// image the PC cannot use (no FAT12 or FAT16 volume, damaged), free= given for an image.
void check_profile_folders(const MachineProfile& profile, const std::string& source);
// The largest profile file read; anything larger is no profile.
inline constexpr uint64_t max_profile_bytes = 1 << 20;
// Reads, parses and checks a profile file: a regular file of at most
// max_profile_bytes that gives at least one drive.
MachineProfile load_profile(const std::filesystem::path& file);
// Throws ProfileError naming the first folder of the built-in default machine (or of
// any machine made without a file) that is missing or no folder.
void check_default_machine(const MachineProfile& profile);

// The built-in default: A: holds the sample diskettes with the Install disk in the
// drive and A:\ current; C: is a per-user folder holding IO.SYS, AUTOEXEC.BAT and
// CONFIG.SYS, made on first use by make_default_drive_c (nothing is written before).
MachineProfile default_profile();
void make_default_drive_c(const MachineProfile& profile);

}  // namespace platform::pc
