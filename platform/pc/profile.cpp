#include "platform/pc/profile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::pc {
namespace {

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
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw ProfileError("profile line " + std::to_string(line_no) + ": expected a number, got '" + text + "'");
  return std::stoull(text);
}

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

MachineProfile parse_profile(const std::string& text, const std::filesystem::path& base_dir) {
  MachineProfile profile;
  profile.drives.clear();
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    auto tokens = tokenize(line, line_no);
    if (tokens.empty()) continue;
    const std::string& key = tokens[0];
    auto need = [&](std::size_t n) {
      if (tokens.size() < n)
        throw ProfileError("profile line " + std::to_string(line_no) + ": '" + key + "' needs more values");
    };
    if (key == "display") {
      need(2);
      if (tokens[1] == "colour" || tokens[1] == "color") profile.display = Display::colour;
      else if (tokens[1] == "monochrome") profile.display = Display::monochrome;
      else throw ProfileError("profile line " + std::to_string(line_no) + ": display is colour or monochrome");
    } else if (key == "diskette-drives") {
      need(2);
      uint64_t n = number(tokens[1], line_no);
      if (n < 1 || n > 4) throw ProfileError("profile line " + std::to_string(line_no) + ": diskette-drives is 1 to 4");
      profile.diskette_drives = static_cast<int>(n);
    } else if (key == "memory-kb") {
      need(2);
      uint64_t kb = number(tokens[1], line_no);
      if (kb > 1024) throw ProfileError("profile line " + std::to_string(line_no) + ": memory-kb is at most 1024");
      profile.conventional_memory_kb = static_cast<uint32_t>(kb);
    } else if (key == "drive") {
      need(3);
      DriveSpec& d = drive_of(profile, drive_letter(tokens[1], line_no), DriveKind::fixed, line_no);
      d.fixed.folder = folder_path(tokens[2], base_dir);
      apply_options(tokens, 3, d.fixed, &d.free_bytes, line_no);
    } else if (key == "diskette") {
      need(3);
      DriveSpec& d = drive_of(profile, drive_letter(tokens[1], line_no), DriveKind::diskette, line_no);
      Medium m;
      m.folder = folder_path(tokens[2], base_dir);
      apply_options(tokens, 3, m, &d.free_bytes, line_no);
      d.diskettes.push_back(m);
      if (d.diskettes.size() == 1) d.inserted = 0;
    } else if (key == "inserted") {
      need(3);
      DriveSpec& d = drive_of(profile, drive_letter(tokens[1], line_no), DriveKind::diskette, line_no);
      if (tokens[2] == "none") {
        d.inserted.reset();
      } else {
        uint64_t n = number(tokens[2], line_no);
        if (n < 1 || n > d.diskettes.size())
          throw ProfileError("profile line " + std::to_string(line_no) + ": no diskette " + tokens[2] + " in that drive's list");
        d.inserted = n - 1;
      }
    } else if (key == "env") {
      need(2);
      std::string rest = line.substr(line.find("env") + 3);
      rest.erase(0, rest.find_first_not_of(" \t"));
      auto eq = rest.find('=');
      if (eq == std::string::npos || eq == 0)
        throw ProfileError("profile line " + std::to_string(line_no) + ": env needs NAME=value");
      // A later line for the same name replaces the value, keeping its place.
      const std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
      auto same = std::find_if(profile.environment.begin(), profile.environment.end(),
                               [&](const auto& e) { return e.first == name; });
      if (same != profile.environment.end()) same->second = value;
      else profile.environment.emplace_back(name, value);
    } else if (key == "builtin-drive") {
      need(2);
      if (tokens[1] == "none") profile.builtin_drive.reset();
      else profile.builtin_drive = drive_letter(tokens[1], line_no);
    } else if (key == "start") {
      need(2);
      profile.start_directory = tokens[1];
    } else {
      throw ProfileError("profile line " + std::to_string(line_no) + ": unknown setting '" + key + "'");
    }
  }
  return profile;
}

MachineProfile load_profile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ProfileError("cannot read the machine profile " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return parse_profile(text.str(), std::filesystem::absolute(file).parent_path());
}

namespace {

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
  for (const char* name : {"install", "system", "support1", "support2"}) a.diskettes.push_back({disks / name, false, false});
  a.inserted = 0;
  profile.drives.push_back(a);

  DriveSpec c;
  c.letter = 'C';
  c.fixed.folder = user_drive_c();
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
