/*
 * Turns the text of a machine profile into a MachineProfile, or into a ProfileError that names the
 * source and line. parse_profile cuts each line into tokens, finds its setting in a table and
 * calls that setting's function, which writes into the one profile being built. Lines are applied
 * in order, so inserted depends on the diskette lines above it, while rules between settings wait
 * for the last line. load_profile adds the reading of the file and then the checks against the
 * host's files, which parsing does not touch. The built-in machine is made in code and goes
 * through the same folder checks.
 */
#include "platform/pc/drives/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/host_text_file.h"
#include "platform/pc/host/program_files.h"
#include "platform/text_lines.h"

#include "platform/pc/fat/fat_volume.h"

namespace platform::pc {
namespace {

// One line of a profile, with what its setting needs.
struct ProfileLine {
  std::vector<std::string> tokens;
  // set_env reads this instead of the tokens, because an env value keeps its quotes and inner
  // blanks.
  std::string text;  // without its comment and line end
  int number = 0;
  // Borrowed, like base, from parse_profile's arguments: a ProfileLine must not outlive that call.
  const std::string* source = nullptr;
  const std::filesystem::path* base = nullptr;
  [[noreturn]] void fail(const std::string& what) const { throw ProfileError(*source + ":" + std::to_string(number) + ": " + what); }
};

// The line without its comment: a # at the start or after a blank, outside quotes.
std::string strip_comment(const std::string& line) {
  bool quoted = false;
  std::size_t end = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A quote hides a # up to the next quote, so label="Disk #1" stays whole; DISK#1 needs no
    // quotes, since its # follows no blank.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
      end = i;
      break;
    }
  }
  std::string out = line.substr(0, end);
  // For a line of blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is
  // erased and parse_profile skips the line.
  out.erase(out.find_last_not_of(" \t\r\f\v") + 1);
  return out;
}

std::vector<std::string> tokenize(const ProfileLine& l) {
  std::vector<std::string> tokens;
  const std::string& line = l.text;
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    // A token runs to the next blank outside quotes; the quotes go (label="Kelvo System Disk").
    std::string token;
    bool quoted = false;
    for (; i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i]))); ++i) {
      if (line[i] == '"') quoted = !quoted;
      else token += line[i];
    }
    // An open quote has drawn the rest of the line into one token. This refuses env lines too,
    // although set_env never uses the tokens.
    if (quoted) l.fail("a quote that is not closed");
    // Quotes with nothing between them still give an empty token, which counts towards a setting's
    // least and most.
    tokens.push_back(token);
  }
  return tokens;
}

char drive_letter(const ProfileLine& l, const std::string& token) {
  if (token.size() == 2 && token[1] == ':' && std::isalpha(static_cast<unsigned char>(token[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
  l.fail("expected a drive such as C:, got '" + token + "'");
}

uint64_t number(const ProfileLine& l, const std::string& what, const std::string& text, uint64_t low, uint64_t high) {
  uint64_t n = 0;
  // For an unsigned number from_chars takes no sign and no leading blank, and stops at the first
  // character that is no digit: 12k leaves end before the k and is refused as no number.
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || end != text.data() + text.size() || (err != std::errc() && err != std::errc::result_out_of_range))
    l.fail(what + " is a number, not '" + text + "'");
  // A number too large for 64 bits leaves n at 0, which free= would accept, so the error is tested
  // as well as the range.
  if (err == std::errc::result_out_of_range || n < low || n > high)
    l.fail(what + " " + text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
  return n;
}

// Finds the drive or makes it, so the first line that names a letter settles its kind: drive A:
// after diskette A: fails. The reference points into profile.drives and holds only until another
// drive is added.
DriveSpec& drive_of(MachineProfile& profile, const ProfileLine& l, char letter, DriveKind kind) {
  for (auto& d : profile.drives) {
    if (d.letter != letter) continue;
    if (d.kind != kind)
      l.fail(std::string("drive ") + letter + ": is " + (d.kind == DriveKind::fixed ? "a fixed drive" : "a diskette drive") +
             " (line " + std::to_string(d.line) + ")");
    return d;
  }
  DriveSpec setup;
  setup.letter = letter;
  setup.kind = kind;
  setup.line = l.number;
  profile.drives.push_back(setup);
  return profile.drives.back();
}

// A label is shown in the terminal's title: no control characters in it.
std::string label_of(const ProfileLine& l, const std::string& text) {
  if (text.empty()) l.fail("label= needs a text");
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    l.fail("label= holds a control character");
  return text;
}

// Options after a folder: write-protected, unreadable, free=BYTES, label=TEXT.
void apply_options(const ProfileLine& l, Medium& medium, std::optional<uint64_t>& free_bytes) {
  // Tokens 0 to 2 are the key, the drive and the folder. Options may come in any order, and a
  // repeated label= or free= takes the last value.
  for (std::size_t i = 3; i < l.tokens.size(); ++i) {
    const std::string& t = l.tokens[i];
    if (t == "write-protected") medium.write_protected = true;
    else if (t == "unreadable") medium.unreadable = true;
    else if (t.rfind("label=", 0) == 0) medium.label = label_of(l, t.substr(6));
    else if (t.rfind("free=", 0) == 0) free_bytes = number(l, "free=", t.substr(5), 0, uint64_t{1} << 62);
    else l.fail("unknown option '" + t + "' (write-protected, unreadable, free=BYTES, label=TEXT)");
  }
}

Medium medium_of(const ProfileLine& l) {
  // A host path ends at a NUL: the folder would silently be another one.
  if (l.tokens[2].find('\0') != std::string::npos) l.fail("the folder holds a NUL");
  Medium m;
  const std::filesystem::path p(l.tokens[2]);
  // With the base /home/pc, the folder disks/a becomes /home/pc/disks/a. Nothing is looked up on
  // the host yet.
  m.folder = p.is_absolute() ? p : *l.base / p;
  m.line = l.number;
  return m;
}

using Setting = void (*)(MachineProfile&, const ProfileLine&);

// parse_profile holds the token count to least and most before it calls apply, which is why the
// setters read tokens[1] and tokens[2] without a test. A setter that comes to read further needs a
// higher least.
struct SettingEntry {
  const char* key;
  std::size_t least, most;  // tokens, the key included
  Setting apply;
};

void set_display(MachineProfile& p, const ProfileLine& l) {
  if (l.tokens[1] == "colour" || l.tokens[1] == "color") p.display = Display::colour;
  else if (l.tokens[1] == "monochrome") p.display = Display::monochrome;
  else l.fail("display is colour or monochrome, not '" + l.tokens[1] + "'");
}

void set_diskette_drives(MachineProfile& p, const ProfileLine& l) {
  p.diskette_drives = static_cast<int>(number(l, "diskette-drives", l.tokens[1], 1, 4));
}

void set_memory(MachineProfile& p, const ProfileLine& l) {
  p.conventional_memory_kb = static_cast<uint32_t>(number(l, "memory-kb", l.tokens[1], 64, 1024));
}

void add_drive(MachineProfile& p, const ProfileLine& l) {
  const char letter = drive_letter(l, l.tokens[1]);
  // drive_of would hand back an existing fixed drive without complaint, so a second drive line for
  // the letter has to be caught before it.
  for (const auto& d : p.drives)
    if (d.letter == letter && d.kind == DriveKind::fixed)
      l.fail(std::string("drive ") + letter + ": is given twice (first on line " + std::to_string(d.line) + ")");
  DriveSpec& d = drive_of(p, l, letter, DriveKind::fixed);
  d.fixed = medium_of(l);
  apply_options(l, d.fixed, d.free_bytes);
}

void add_diskette(MachineProfile& p, const ProfileLine& l) {
  DriveSpec& d = drive_of(p, l, drive_letter(l, l.tokens[1]), DriveKind::diskette);
  Medium m = medium_of(l);
  // free= belongs to the drive and not to the diskette: on a later diskette line it replaces the
  // figure for the whole drive.
  apply_options(l, m, d.free_bytes);
  d.diskettes.push_back(m);
  // The first diskette goes into the drive; later ones leave inserted alone, so a choice made
  // between two diskette lines stands.
  if (d.diskettes.size() == 1) d.inserted = 0;
}

void set_inserted(MachineProfile& p, const ProfileLine& l) {
  DriveSpec& d = drive_of(p, l, drive_letter(l, l.tokens[1]), DriveKind::diskette);
  if (l.tokens[2] == "none") {
    d.inserted.reset();
    return;
  }
  if (d.diskettes.empty()) l.fail(std::string("drive ") + d.letter + ": has no diskettes on the lines above");
  // The profile counts diskettes from 1, the index from 0: with three diskettes above, inserted A:
  // 3 stores 2, and 4 is out of range.
  d.inserted = number(l, "inserted", l.tokens[2], 1, d.diskettes.size()) - 1;
}

void set_env(MachineProfile& p, const ProfileLine& l) {
  // The line env MSG="a  b" # note gives MSG the value "a  b" with its quotes and both blanks. The
  // first = ends the name; any later one is part of the value.
  std::string rest = l.text.substr(l.text.find("env") + 3);
  rest.erase(0, rest.find_first_not_of(" \t"));
  const auto eq = rest.find('=');
  if (eq == std::string::npos || eq == 0) l.fail("env needs NAME=value");
  // A later line for the same name replaces the value, keeping its place.
  const std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
  // The DOS environment is NUL-separated text: a control character would break it apart.
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
    l.fail("env holds a control character");
  // Names are compared as written, so Path and PATH stay two entries.
  auto same = std::find_if(p.environment.begin(), p.environment.end(), [&](const auto& e) { return e.first == name; });
  if (same != p.environment.end()) same->second = value;
  else p.environment.emplace_back(name, value);
}

void set_builtin_drive(MachineProfile& p, const ProfileLine& l) {
  if (l.tokens[1] == "none") p.builtin_drive.reset();
  else p.builtin_drive = drive_letter(l, l.tokens[1]);
  // Recorded for none as well: a line other than 0 means that the profile gave the setting.
  p.builtin_line = l.number;
}

void set_screenshots(MachineProfile& p, const ProfileLine& l) {
  const std::filesystem::path folder(l.tokens[1]);
  // Based like a drive's folder, but check_profile_folders does not look at it.
  p.screenshots = folder.is_absolute() ? folder : *l.base / folder;
}

void set_start(MachineProfile& p, const ProfileLine& l) {
  const std::string& s = l.tokens[1];
  if (s.find('\0') != std::string::npos) l.fail("start holds a NUL");
  // A: and A:\DOS pass, while A:DOS is refused because a backslash must follow the colon. Whether
  // the machine has the drive is left to check_start.
  if (s.size() < 2 || s[1] != ':' || !std::isalpha(static_cast<unsigned char>(s[0])) || (s.size() > 2 && s[2] != '\\'))
    l.fail("start is a drive and folder such as A:\\, not '" + s + "'");
  p.start_directory = s;
  p.start_line = l.number;
}

// Keys are compared whole and with their case, so Drive is an unknown setting.
constexpr SettingEntry settings[] = {
    {"display", 2, 2, set_display},   {"diskette-drives", 2, 2, set_diskette_drives},
    {"memory-kb", 2, 2, set_memory},  {"drive", 3, 99, add_drive},
    {"diskette", 3, 99, add_diskette}, {"inserted", 3, 3, set_inserted},
    {"env", 2, 99, set_env},          {"builtin-drive", 2, 2, set_builtin_drive},
    {"start", 2, 2, set_start},       {"screenshots", 2, 2, set_screenshots},
};

// The drive of the built-in programs given as one that a drive line gives too.
void check_builtin_drive(const MachineProfile& profile, const std::string& source) {
  // Without a builtin-drive line builtin_line is 0, and the default letter Z is not held against a
  // drive Z: line.
  if (!profile.builtin_line || !profile.builtin_drive) return;
  for (const auto& d : profile.drives)
    if (d.letter == *profile.builtin_drive)
      throw ProfileError(source + ":" + std::to_string(profile.builtin_line) + ": builtin-drive " + d.letter +
                         ": is a drive of the profile already (line " + std::to_string(d.line) + ")");
}

// A start on a drive the machine does not have.
void check_start(const MachineProfile& profile, const std::string& source) {
  if (!profile.start_line) return;
  // start_directory keeps the case it was typed in, while the drives' letters were stored in upper
  // case.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(profile.start_directory[0])));
  for (const auto& d : profile.drives)
    if (d.letter == letter) return;
  // After builtin-drive none the optional is empty and equals no letter.
  if (profile.builtin_drive == letter) return;
  throw ProfileError(source + ":" + std::to_string(profile.start_line) + ": start is on drive " + letter +
                     ":, which the profile does not give");
}

// A diskette drive the machine cannot have: with one diskette drive, B: is no drive
// and the hard disks start at C:.
void check_diskette_letters(const MachineProfile& profile, const std::string& source) {
  // With diskette-drives 1, B: gives 1 >= 1 and is refused; with 2 it gives 1 >= 2 and passes.
  // Letters from C: on pass whatever the count.
  for (const auto& d : profile.drives)
    if (d.kind == DriveKind::diskette && d.letter - 'A' >= profile.diskette_drives && d.letter < 'C')
      throw ProfileError(source + ":" + std::to_string(d.line) + ": diskette " + d.letter +
                         ": is past the machine's diskette drives (diskette-drives " +
                         std::to_string(profile.diskette_drives) + ")");
}

}  // namespace

MachineProfile parse_profile(const std::string& text, const std::filesystem::path& base_dir, const std::string& source) {
  MachineProfile profile;
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    ProfileLine l;
    l.number = lines.number();
    l.source = &source;
    l.base = &base_dir;
    l.text = strip_comment(std::string(line));
    l.tokens = tokenize(l);
    if (l.tokens.empty()) continue;
    const auto entry = std::find_if(std::begin(settings), std::end(settings),
                                    [&](const SettingEntry& e) { return l.tokens[0] == e.key; });
    if (entry == std::end(settings)) l.fail("unknown setting '" + l.tokens[0] + "'");
    if (l.tokens.size() < entry->least) l.fail("'" + l.tokens[0] + "' needs more values");
    if (l.tokens.size() > entry->most) l.fail("'" + l.tokens[0] + "' has more values than it takes");
    entry->apply(profile, l);
  }
  // These compare settings that may stand in either order in the text, so they can run only when
  // every line has been applied.
  check_builtin_drive(profile, source);
  check_start(profile, source);
  check_diskette_letters(profile, source);
  return profile;
}

void check_profile_folders(const MachineProfile& profile, const std::string& source) {
  auto fail = [&](const Medium& m, const std::string& what) {
    throw ProfileError(source + (m.line ? ":" + std::to_string(m.line) : "") + ": " + what);
  };
  // Each image file once, unless every use of it only reads it: two drives writing one
  // image would each allocate from their own copy of its FAT (the lock refuses the
  // second at its first call).
  struct ImageUse {
    char letter;
    int line;
    bool only_read;
  };
  // Keyed by device and inode, so that one image reached by two paths or through a link counts as
  // the same file.
  std::map<std::pair<dev_t, ino_t>, ImageUse> images;
  auto check_shared = [&](const DriveSpec& d, const Medium& m) {
    struct stat st{};
    if (::stat(m.folder.c_str(), &st) != 0) return;
    const bool only_read = m.write_protected || ::access(m.folder.c_str(), W_OK) != 0;
    // try_emplace keeps the first use and returns it for later ones. Comparing with that one is
    // enough: a further use passes only if both just read, so an image with several uses has no
    // writer among them.
    const auto [it, first] = images.try_emplace({st.st_dev, st.st_ino}, ImageUse{d.letter, m.line, only_read});
    if (first || (only_read && it->second.only_read)) return;
    fail(m, "the image " + m.folder.string() + " is already drive " + std::string(1, it->second.letter) + ": (line " +
                std::to_string(it->second.line) + ")");
  };
  auto check = [&](const DriveSpec& d, const Medium& m) {
    std::error_code ec;
    const auto st = std::filesystem::status(m.folder, ec);
    std::string what;
    // status sets ec for a missing path too, so not_found is tested ahead of the general error.
    if (st.type() == std::filesystem::file_type::not_found) what = "does not exist";
    else if (ec) what = "cannot be reached (" + ec.message() + ")";
    else if (st.type() == std::filesystem::file_type::regular) {
      // A regular file is a FAT image, which must be one this PC can use now.
      if (d.free_bytes) fail(m, "free= does not apply to the image " + m.folder.string() + " (it has its own free space)");
      // A diskette image may have a label=, since for a diskette it is the text the PC shows.
      if (d.kind == DriveKind::fixed && !m.label.empty())
        fail(m, "label= does not apply to the image " + m.folder.string() + " (it has its own label)");
      check_shared(d, m);
      // Opened as the drive will open it: a PC that would write it must hold it alone.
      try {
        // Built only to see whether the constructor throws; the volume is gone again before the
        // next medium is checked.
        fat::FatVolume volume(m.folder, m.write_protected, d.kind == DriveKind::fixed);
      } catch (const VolumeFault& e) {
        if (e.damaged_table()) fail(m, "the image " + m.folder.string() + " cannot be used: " + e.what());
        fail(m, "the folder " + m.folder.string() + " is not a folder, nor a FAT image (" + e.what() + ")");
      } catch (const std::exception& e) {
        fail(m, "the image " + m.folder.string() + " cannot be read: " + e.what());
      }
      return;
    } else if (st.type() != std::filesystem::file_type::directory) what = "is not a folder";
    if (!what.empty()) fail(m, "the folder " + m.folder.string() + " " + what);
  };
  // Every diskette of a drive is checked, inserted or not, and so are media marked unreadable.
  for (const auto& d : profile.drives) {
    if (d.kind == DriveKind::fixed) check(d, d.fixed);
    for (const auto& m : d.diskettes) check(d, m);
  }
}

MachineProfile load_profile(const std::filesystem::path& file) {
  std::string text;
  try {
    text = read_host_text_file(file, HostTextFileKind{"machine profile", max_profile_bytes, true});
  } catch (const HostTextFileError& e) {
    throw ProfileError(e.what());
  }
  // Made absolute first because a bare file name has an empty parent, and relative folders are to
  // start from the profile's own folder.
  MachineProfile profile = parse_profile(text, std::filesystem::absolute(file).parent_path(), file.string());
  // A machine without drives would only ask for diskettes that can never come.
  if (profile.drives.empty()) throw ProfileError(file.string() + ": gives no drive (a line such as 'drive C: FOLDER')");
  check_profile_folders(profile, file.string());
  return profile;
}

void check_default_machine(const MachineProfile& profile) { check_profile_folders(profile, "the built-in machine"); }

namespace {

std::filesystem::path user_drive_c() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A variable that is set but empty counts as unset. With HOME=/home/pc and no XDG_DATA_HOME the
  // base is /home/pc/.local/share; with neither it lies below the current folder.
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "kelvo" / "drive_c";
}

void seed_file(const std::filesystem::path& file, const std::string& text) {
  // A file already there keeps its content, so a user's changes to AUTOEXEC.BAT survive the next
  // start.
  if (std::filesystem::exists(file)) return;
  // Opening creates the file even for an empty text, as for IO.SYS; binary mode keeps the CR LF
  // pairs as given.
  std::ofstream out(file, std::ios::binary);
  out << text;
}

}  // namespace

// While the C: folder does not exist yet, this has to come before check_default_machine, which
// refuses a missing folder. For a folder that exists, create_directories does nothing.
void make_default_drive_c(const MachineProfile& profile) {
  for (const auto& d : profile.drives) {
    if (d.letter != 'C' || d.kind != DriveKind::fixed) continue;
    std::filesystem::create_directories(d.fixed.folder);
    seed_file(d.fixed.folder / "IO.SYS", "");
    seed_file(d.fixed.folder / "AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS\r\n");
    seed_file(d.fixed.folder / "CONFIG.SYS", "FILES=20\r\nBUFFERS=15\r\n");
  }
}

MachineProfile default_profile() {
  MachineProfile profile;
  profile.display = Display::colour;
  profile.diskette_drives = 2;
  const std::filesystem::path disks = sample_diskettes_folder();
  DriveSpec a;
  a.letter = 'A';
  a.kind = DriveKind::diskette;
  const std::pair<const char*, const char*> samples[] = {{"install", "Install Disk"},
                                                         {"system", "Kelvo System Disk"},
                                                         {"support1", "Support Programs-1 Disk"},
                                                         {"support2", "Support Programs-2 Disk"}};
  // The order of the samples is the order of the diskettes: the first gets index 0, the one put in
  // the drive below.
  for (const auto& [name, label] : samples) {
    Medium m;
    m.folder = disks / name;
    m.label = label;
    a.diskettes.push_back(m);
  }
  a.inserted = 0;
  profile.drives.push_back(a);

  // The kind stays at its default, fixed. The folder is only named here and may not exist yet.
  DriveSpec c;
  c.letter = 'C';
  c.fixed.folder = user_drive_c();
  profile.drives.push_back(c);

  profile.environment = {{"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}, {"PROMPT", "$P$G"}};
  profile.start_directory = "A:\\";
  return profile;
}

}  // namespace platform::pc
