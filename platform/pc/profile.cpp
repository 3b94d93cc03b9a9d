/*
 * Builds a machine profile, either from a text of one setting per line or from built-in defaults.
 * Each line is cut into tokens, its first token is looked up in a table, and the function found
 * there changes the profile. Lines take effect in order, so a later one can replace or depend on
 * an earlier one. Bad input ends the parse with a ProfileError that names the line.
 */
#include "platform/pc/profile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::pc {
namespace {

// Quotes and # have a meaning only where a token begins: drive C: "my disk" # old gives drive, C:
// and my disk, while a#b stays one token. A pair of quotes with nothing between them gives an
// empty token.
std::vector<std::string> tokenize(const std::string& line, int line_no) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) { ++i; continue; }
    if (line[i] == '#') break;
    std::string token;
    if (line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos)
        throw ProfileError("profile line " + std::to_string(line_no) + ": unterminated quote");
      token = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) token += line[i++];
    }
    tokens.push_back(token);
  }
  return tokens;
}

char drive_letter(const std::string& token, int line_no) {
  if (token.size() == 2 && token[1] == ':' && std::isalpha(static_cast<unsigned char>(token[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
  throw ProfileError("profile line " + std::to_string(line_no) + ": expected a drive such as C:, got '" + token + "'");
}

uint64_t number(const std::string& text, int line_no) {
  // The digits are checked first because stoull by itself would skip leading spaces, accept a
  // minus sign and stop at trailing text.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw ProfileError("profile line " + std::to_string(line_no) + ": expected a number, got '" + text + "'");
  return std::stoull(text);
}

// Finds the drive or adds it, so several lines can describe one letter as long as they agree on
// its kind. The reference points into the vector and is good only until another drive is added.
DriveSpec& drive_of(MachineProfile& profile, char letter, DriveKind kind, int line_no) {
  for (auto& d : profile.drives) {
    if (d.letter != letter) continue;
    if (d.kind != kind)
      throw ProfileError("profile line " + std::to_string(line_no) + ": drive " + letter + ": is both fixed and diskette");
    return d;
  }
  DriveSpec setup;
  setup.letter = letter;
  setup.kind = kind;
  profile.drives.push_back(setup);
  return profile.drives.back();
}

// Options after a folder: write-protected, unreadable, free=BYTES.
void apply_options(const std::vector<std::string>& tokens, std::size_t from, Medium& medium,
                   std::optional<uint64_t>* free_bytes, int line_no) {
  // Scans the tokens after the folder, in whatever order they come. With a null free_bytes, free=
  // counts as an unknown option; otherwise free=1000 sets the figure to 1000.
  for (std::size_t i = from; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "write-protected") medium.write_protected = true;
    else if (t == "unreadable") medium.unreadable = true;
    else if (free_bytes && t.rfind("free=", 0) == 0) *free_bytes = number(t.substr(5), line_no);
    else throw ProfileError("profile line " + std::to_string(line_no) + ": unknown option '" + t + "'");
  }
}

std::filesystem::path folder_path(const std::string& text, const std::filesystem::path& base) {
  std::filesystem::path p(text);
  return p.is_absolute() ? p : base / p;
}

}  // namespace

namespace {

// One line of a profile, with what its setting needs.
struct ProfileLine {
  // These are references to parse_profile's locals for the current line, so a setting must copy
  // whatever it keeps.
  const std::vector<std::string>& tokens;
  const std::string& text;
  int number;
  const std::filesystem::path& base;
  [[noreturn]] void fail(const std::string& what) const {
    throw ProfileError("profile line " + std::to_string(number) + ": " + what);
  }
};

using Setting = void (*)(MachineProfile&, const ProfileLine&);

struct SettingEntry {
  const char* key;
  std::size_t values;  // at least this many tokens, the key included
  Setting apply;
};

void set_display(MachineProfile& p, const ProfileLine& l) {
  if (l.tokens[1] == "colour" || l.tokens[1] == "color") p.display = Display::colour;
  else if (l.tokens[1] == "monochrome") p.display = Display::monochrome;
  else l.fail("display is colour or monochrome");
}

void set_diskette_drives(MachineProfile& p, const ProfileLine& l) {
  const uint64_t n = number(l.tokens[1], l.number);
  // The equipment word has two bits for the count less one, so 4 is the most it can show.
  if (n < 1 || n > 4) l.fail("diskette-drives is 1 to 4");
  p.diskette_drives = static_cast<int>(n);
}

void set_memory(MachineProfile& p, const ProfileLine& l) {
  const uint64_t kb = number(l.tokens[1], l.number);
  if (kb > 1024) l.fail("memory-kb is at most 1024");
  p.conventional_memory_kb = static_cast<uint32_t>(kb);
}

void add_drive(MachineProfile& p, const ProfileLine& l) {
  DriveSpec& d = drive_of(p, drive_letter(l.tokens[1], l.number), DriveKind::fixed, l.number);
  // A second line for the same fixed drive replaces its folder.
  d.fixed.folder = folder_path(l.tokens[2], l.base);
  apply_options(l.tokens, 3, d.fixed, &d.free_bytes, l.number);
}

void add_diskette(MachineProfile& p, const ProfileLine& l) {
  DriveSpec& d = drive_of(p, drive_letter(l.tokens[1], l.number), DriveKind::diskette, l.number);
  Medium m;
  m.folder = folder_path(l.tokens[2], l.base);
  apply_options(l.tokens, 3, m, &d.free_bytes, l.number);
  d.diskettes.push_back(m);
  // The first diskette listed goes into the drive by itself; later ones only join the list. The
  // free= figure belongs to the drive, not the diskette, so the last one given holds.
  if (d.diskettes.size() == 1) d.inserted = 0;
}

// Diskettes count from 1 in the profile and from 0 in the drive, so 2 is stored as 1. Only those
// already listed can be chosen, so this line has to follow their diskette lines. The same goes for
// none, as adding a first diskette would insert it again.
void set_inserted(MachineProfile& p, const ProfileLine& l) {
  DriveSpec& d = drive_of(p, drive_letter(l.tokens[1], l.number), DriveKind::diskette, l.number);
  if (l.tokens[2] == "none") {
    d.inserted.reset();
    return;
  }
  const uint64_t n = number(l.tokens[2], l.number);
  if (n < 1 || n > d.diskettes.size()) l.fail("no diskette " + l.tokens[2] + " in that drive's list");
  d.inserted = n - 1;
}

void set_env(MachineProfile& p, const ProfileLine& l) {
  // The value comes from the raw line, not the tokens, so that spaces and quotes inside it are
  // kept.
  std::string rest = l.text.substr(l.text.find("env") + 3);
  rest.erase(0, rest.find_first_not_of(" \t"));
  // The first equals sign divides name and value: A=b=c sets A to b=c. An empty value is accepted,
  // an empty name is not.
  const auto eq = rest.find('=');
  if (eq == std::string::npos || eq == 0) l.fail("env needs NAME=value");
  // A later line for the same name replaces the value, keeping its place.
  const std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
  auto same = std::find_if(p.environment.begin(), p.environment.end(), [&](const auto& e) { return e.first == name; });
  if (same != p.environment.end()) same->second = value;
  else p.environment.emplace_back(name, value);
}

void set_builtin_drive(MachineProfile& p, const ProfileLine& l) {
  if (l.tokens[1] == "none") p.builtin_drive.reset();
  else p.builtin_drive = drive_letter(l.tokens[1], l.number);
}

void set_start(MachineProfile& p, const ProfileLine& l) { p.start_directory = l.tokens[1]; }

constexpr SettingEntry settings[] = {
    {"display", 2, set_display},       {"diskette-drives", 2, set_diskette_drives},
    {"memory-kb", 2, set_memory},      {"drive", 3, add_drive},
    {"diskette", 3, add_diskette},     {"inserted", 3, set_inserted},
    {"env", 2, set_env},               {"builtin-drive", 2, set_builtin_drive},
    {"start", 2, set_start},
};

}  // namespace

MachineProfile parse_profile(const std::string& text, const std::filesystem::path& base_dir) {
  MachineProfile profile;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in an
    // editor.
    ++line_no;
    const auto tokens = tokenize(line, line_no);
    if (tokens.empty()) continue;
    const ProfileLine l{tokens, line, line_no, base_dir};
    const auto entry = std::find_if(std::begin(settings), std::end(settings),
                                    [&](const SettingEntry& e) { return tokens[0] == e.key; });
    if (entry == std::end(settings)) l.fail("unknown setting '" + tokens[0] + "'");
    // This check lets the setting functions index their tokens without testing the count
    // themselves.
    if (tokens.size() < entry->values) l.fail("'" + tokens[0] + "' needs more values");
    entry->apply(profile, l);
  }
  return profile;
}

MachineProfile load_profile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ProfileError("cannot read the machine profile " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  // Relative folders are taken from the profile's own directory, whatever the working directory
  // is.
  return parse_profile(text.str(), std::filesystem::absolute(file).parent_path());
}

namespace {

// A variable that is set but empty counts as unset. Without XDG_DATA_HOME the path lies under
// HOME, and without that under the current directory.
std::filesystem::path user_drive_c() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "kelvo" / "drive_c";
}

void seed_file(const std::filesystem::path& file, const std::string& text) {
  // An existing file is left alone, so the user's changes survive the next start.
  if (std::filesystem::exists(file)) return;
  std::ofstream out(file, std::ios::binary);
  out << text;
}

}  // namespace

MachineProfile default_profile() {
  MachineProfile profile;
  profile.display = Display::colour;
  profile.diskette_drives = 2;
  const std::filesystem::path disks = KELVO_DISKETTES_DIR;
  DriveSpec a;
  a.letter = 'A';
  a.kind = DriveKind::diskette;
  // The order here is the order of the drive's list, so index 0 below is the first name.
  for (const char* name : {"install", "system", "support1", "support2"}) a.diskettes.push_back({disks / name, false, false});
  a.inserted = 0;
  profile.drives.push_back(a);

  DriveSpec c;
  c.letter = 'C';
  c.fixed.folder = user_drive_c();
  // The folder must exist before the seeding, since opening a file for output does not create its
  // directories.
  std::filesystem::create_directories(c.fixed.folder);
  seed_file(c.fixed.folder / "IO.SYS", "");
  seed_file(c.fixed.folder / "AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS\r\n");
  seed_file(c.fixed.folder / "CONFIG.SYS", "FILES=20\r\nBUFFERS=15\r\n");
  profile.drives.push_back(c);

  profile.environment = {{"COMSPEC", "Z:\\COMMAND.COM"}, {"PATH", "Z:\\"}, {"PROMPT", "$P$G"}};
  profile.start_directory = "A:\\";
  return profile;
}

}  // namespace platform::pc
