// Fuzz target: arbitrary bytes as a machine profile file, read as the PC reads it.
// A profile is either refused with a ProfileError (any other exception is a
// finding) or gives a machine that makes sense: drive letters A: to Z: once each,
// a diskette in a drive that has it, settings within their ranges, no line end left in
// the start folder and no control character in the environment.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/pc/drives/profile.h"

namespace fs = std::filesystem;

namespace {

// A broken property names itself before the abort that libFuzzer reports.
#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

bool has_line_end(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }
bool has_control(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// A folder for one input, holding the drive folders a profile may name.
struct WorkFolder {
  fs::path path;
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-profile-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    for (const char* name : {"a", "b", "c", "d", "disks/one"}) fs::create_directories(path / name);
  }
  ~WorkFolder() { fs::remove_all(path); }
};

void check(const platform::pc::MachineProfile& p) {
  using platform::pc::DriveKind;
  require(p.diskette_drives >= 1 && p.diskette_drives <= 4);
  require(p.conventional_memory_kb <= 1024);
  std::set<char> letters;
  for (const auto& d : p.drives) {
    require(d.letter >= 'A' && d.letter <= 'Z');
    require(letters.insert(d.letter).second);
    if (d.kind == DriveKind::fixed) require(d.diskettes.empty() && !d.inserted);
    if (d.inserted) require(*d.inserted < d.diskettes.size());
  }
  if (p.builtin_drive) require(*p.builtin_drive >= 'A' && *p.builtin_drive <= 'Z');
  std::set<std::string> names;
  for (const auto& [name, value] : p.environment) {
    require(!name.empty() && name.find('=') == std::string::npos && names.insert(name).second);
    require(!has_control(name) && !has_control(value));  // the environment block stays whole
  }
  require(!has_line_end(p.start_directory));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WorkFolder folder;  // load_profile only reads the folders: one for every input
  const fs::path file = folder.path / "machine.profile";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    check(platform::pc::load_profile(file));
  } catch (const platform::pc::ProfileError&) {
  }
  return 0;
}
