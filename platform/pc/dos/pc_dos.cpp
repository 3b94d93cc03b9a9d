#include "platform/pc/dos/pc_dos.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/host_fs.h"

namespace platform::pc {

PcDos::PcDos(DriveTable& drives, const MachineProfile& profile, CriticalRaiser raise_critical, Video& video,
             ProgramRunner& runner, std::optional<uint8_t> builtin_drive)
    : drives_(drives),
      raise_critical_(std::move(raise_critical)),
      video_(video),
      runner_(runner),
      builtin_drive_(builtin_drive),
      memory_(static_cast<uint16_t>(dos_reserved_paragraphs - 1),
              static_cast<uint16_t>(std::min<uint32_t>(profile.conventional_memory_kb * 64, 0xA000))) {
  // What a PC killed by kill -9 left on its way is removed before any program looks.
  MadeFiles::remove_left_by_killed();
  drives_.keep_made_files(&made_files_);
  drives_.folders().before_change = &before_host_change;
  // The program the PC starts owns all memory, as DOS gives it to the shell.
  current_psp_ = memory_.allocate(memory_.largest_free(), static_cast<uint16_t>(dos_reserved_paragraphs));
  for (const auto& [name, value] : profile.environment) {
    std::string entry = name + "=" + value;
    environment_.insert(environment_.end(), entry.begin(), entry.end());
    environment_.push_back(0);
  }
  environment_.push_back(0);
  const std::string& start = profile.start_directory;
  if (start.size() >= 2 && start[1] == ':') {
    uint8_t d = drive_index_of_letter(start[0]);
    if (Drive* drive = drives_.find(d)) {
      current_drive_ = d;
      drive->current_dir = split_dos_path(dos_upper(start.substr(2)));
    }
  }
  if (!drives_.find(current_drive_)) {
    for (uint8_t i = 0; i < 26; ++i)
      if (drives_.find(i)) { current_drive_ = i; break; }
  }
}

// The open files go first, while the record of made files is there: an ending leaves
// every file as it is.
PcDos::~PcDos() {
  files_.clear();
  drives_.keep_made_files(nullptr);
  drives_.folders().before_change = nullptr;
}

void PcDos::select_drive(uint8_t drive) {
  if (!drives_.find(drive)) throw DosError(dos_code::invalid_drive);
  current_drive_ = drive;
}

std::string PcDos::current_directory(uint8_t drive) {
  Drive* d = drives_.find(drive);
  if (!d) throw DosError(dos_code::invalid_drive);
  std::string out;
  std::size_t chars = 0;
  for (const auto& part : d->current_dir) chars += part.size() + 1;
  out.reserve(chars);
  for (const auto& part : d->current_dir) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

void PcDos::check_media(uint8_t drive_index, bool writing) {
  if (on_call) on_call();
  Drive* d = drives_.find(drive_index);
  if (!d) throw DosError(dos_code::invalid_drive);
  for (;;) {
    auto code = d->fault(writing);
    if (!code) return;
    CriticalErrorInfo info;
    info.ah = writing ? 0x01 : 0x00;
    info.al = drive_index;
    info.di = *code;
    CriticalAnswer answer = raise_critical_ ? raise_critical_(info) : CriticalAnswer::fail;
    if (answer == CriticalAnswer::retry) continue;
    // "ignore" cannot pretend a missing medium is there: it fails like "fail".
    throw DosError(static_cast<uint16_t>(dos_code::critical_base + *code));
  }
}

namespace {

std::size_t directory_chars(const DosPath& parts, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < count; ++i) chars += parts[i].size() + (i ? 1 : 0);
  return chars;
}

// Whether rest names one entry of the current directory in upper case ("\\A\\B\\*.*"
// or "*.*" with A\B current, as a walk asks): its parts are then the current directory's
// and that name, with nothing to fold or split. The name, when it does.
std::optional<std::string_view> name_below(const DosPath& current, std::string_view rest) {
  std::size_t at = 0;
  if (!rest.empty() && rest[0] == '\\') {
    at = 1;
    for (const auto& part : current) {
      if (rest.compare(at, part.size(), part) != 0 || at + part.size() >= rest.size() || rest[at + part.size()] != '\\')
        return std::nullopt;
      at += part.size() + 1;
    }
  }
  const std::string_view name = rest.substr(at);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name)
    if (c == '\\' || c == '/' || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  return name;
}

}  // namespace

// The drive and the DOS names of a path, below the drive's root; every directory on
// the way a valid name, the last part as the call wants it.
PcDos::DrivePath PcDos::parse(const std::string& path, Last last) {
  DrivePath p;
  const bool lettered = path.size() >= 2 && path[1] == ':';
  p.drive = lettered ? drive_index_of_letter(path[0]) : current_drive_;
  Drive* d = drives_.find(p.drive);
  if (!d) throw DosError(dos_code::invalid_drive);
  std::size_t known = 0;  // the parts known to be valid names
  if (auto name = name_below(d->current_dir, std::string_view(path).substr(lettered ? 2 : 0))) {
    p.parts.reserve(d->current_dir.size() + 1);
    p.parts = d->current_dir;
    p.parts.emplace_back(*name);
    known = d->current_dir.size();
  } else {
    const std::string rest = lettered ? path.substr(2) : path;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) p.parts = d->current_dir;
    for (auto& raw : split_dos_path(dos_upper(rest))) {
      if (raw == ".") continue;
      if (raw == "..") {
        if (p.parts.empty()) throw DosError(dos_code::path_not_found);
        p.parts.pop_back();
        continue;
      }
      p.parts.push_back(std::move(raw));
    }
  }
  if (p.parts.empty()) return p;
  // DOS keeps a directory path of at most 63 characters below the root.
  if (directory_chars(p.parts, p.parts.size() - 1) > max_directory_chars) throw DosError(dos_code::path_not_found);
  for (std::size_t i = known; i + 1 < p.parts.size(); ++i)
    if (!is_valid_83(p.parts[i])) throw DosError(dos_code::path_not_found);
  const std::string& name = p.parts.back();
  const bool wild = has_wildcards(name);
  if (last == Last::new_name && (wild || !is_valid_83(name))) throw DosError(dos_code::path_not_found);
  if (last != Last::new_name && !wild && !is_valid_83(name)) throw DosError(dos_code::file_not_found);
  return p;
}

// A step from the current directory into a subdirectory named alone, or up by "..",
// as a walk goes: the drive's directory path gets a name more or less in place, and
// nothing is parsed. False where the step is no such one, or the medium faulted (the
// whole call then goes again and meets the critical error).
bool PcDos::change_near(const std::string& path) {
  const bool up = path == "..";
  if (!up && (path.empty() || path.size() > 12 || path.find_first_of(":\\/") != std::string::npos)) return false;
  Drive* d = drives_.find(current_drive_);
  if (!d || (up && d->current_dir.empty())) return false;
  std::string name;
  if (!up) {
    name = dos_upper(path);
    if (name == "." || has_wildcards(name) || !is_valid_83(name) ||
        directory_chars(d->current_dir, d->current_dir.size()) + 1 + name.size() > max_directory_chars)
      return false;
  }
  check_media(current_drive_, false);  // a critical error's handler may change the drive here, not below
  DriveVolume* volume = d->volume();
  DosPath& current = d->current_dir;
  if (!volume || (up && current.empty())) return false;
  if (up) {
    name = std::move(current.back());
    current.pop_back();
  } else {
    current.push_back(name);
  }
  const auto undo = [&] {
    if (up) current.push_back(std::move(name));
    else current.pop_back();
  };
  try {
    volume->change_directory(current);
    return true;
  } catch (const VolumeFault&) {
    undo();
    return false;
  } catch (...) {
    undo();
    throw;
  }
}

void PcDos::change_directory(const std::string& path) {
  if (change_near(path)) return;
  DrivePath p = parse(path, Last::new_name);
  if (directory_chars(p.parts, p.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  on_volume(p.drive, false, [&](DriveVolume& v) { v.change_directory(p.parts); return 0; });
  drives_.find(p.drive)->current_dir = std::move(p.parts);
}

void PcDos::make_directory(const std::string& path) {
  if (dos_device_of(path) != DosDevice::none) throw DosError(dos_code::access_denied);
  DrivePath p = parse(path, Last::new_name);
  if (directory_chars(p.parts, p.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  on_volume(p.drive, true, [&](DriveVolume& v) { v.make_directory(p.parts); return 0; });
}

void PcDos::remove_directory(const std::string& path) {
  const DrivePath p = parse(path, Last::lookup);
  if (p.parts.empty()) throw DosError(dos_code::access_denied);
  on_volume(p.drive, true, [&](DriveVolume& v) {
    const auto entry = v.lookup(p.parts);
    if (!entry || !(entry->attr & file_attr::directory)) throw DosError(dos_code::path_not_found);
    if (p.parts == drives_.find(p.drive)->current_dir) throw DosError(dos_code::remove_current_dir);
    v.remove_directory(p.parts);
    return 0;
  });
}

namespace {

// Once the entries found are handed on, the next one from the search's source.
void find_ahead(FindState& state) {
  if (state.next < state.entries.size() || !state.source) return;
  state.entries.clear();
  state.next = 0;
  FindEntry e;
  if (state.source->next(e)) state.entries.push_back(std::move(e));
  else state.source.reset();
}

}  // namespace

// With the volume flag in the mask the search is for the volume label alone, an entry
// of the root directory.
FindEntry PcDos::find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) {
  const bool folders_only = state.folders_only;
  state = FindState{};
  state.folders_only = folders_only;
  if (!(attr_mask & file_attr::volume) && search_below_current(pattern, attr_mask, state)) {
    find_ahead(state);
    if (state.entries.empty()) throw DosError(dos_code::no_more_files);
    return find_next(state);
  }
  const DrivePath p = parse(pattern, Last::pattern);
  if (p.parts.empty()) throw DosError(dos_code::no_more_files);  // the root itself has no entry
  if (attr_mask & file_attr::volume) {
    const std::string label = on_volume(p.drive, false, [&](DriveVolume& v) { return v.label(); });
    const std::string name = label_entry_name(label);
    if (p.parts.size() != 1 || name.empty() || !matches_pattern(name, p.parts.back()))
      throw DosError(dos_code::no_more_files);
    return FindEntry{name, file_attr::volume, 0, {}};
  }
  on_volume(p.drive, false, [&](DriveVolume& v) {
    state = FindState{};
    state.folders_only = folders_only;
    v.find(p.parts, attr_mask, state);
    return 0;
  });
  find_ahead(state);
  if (state.entries.empty()) throw DosError(dos_code::no_more_files);
  return find_next(state);
}

// A search for a pattern in the current directory of a drive, as a walk makes in each
// folder it enters ("\\A\\B\\*.*" or "*.*" with A\B current): the path is the drive's
// own directory path with the pattern put after it for the call, nothing copied.
bool PcDos::search_below_current(const std::string& pattern, uint8_t attr_mask, FindState& state) {
  const bool lettered = pattern.size() >= 2 && pattern[1] == ':';
  const uint8_t drive = lettered ? drive_index_of_letter(pattern[0]) : current_drive_;
  Drive* d = drives_.find(drive);
  if (!d) return false;
  const auto name = name_below(d->current_dir, std::string_view(pattern).substr(lettered ? 2 : 0));
  if (!name || !has_wildcards(*name) || directory_chars(d->current_dir, d->current_dir.size()) > max_directory_chars)
    return false;
  const std::string pattern_name(*name);
  const bool folders_only = state.folders_only;
  on_volume(drive, false, [&](DriveVolume& v) {
    state = FindState{};
    state.folders_only = folders_only;
    DosPath& path = drives_.find(drive)->current_dir;
    path.push_back(pattern_name);
    try {
      v.find(path, attr_mask, state);
    } catch (...) {
      path.pop_back();
      throw;
    }
    path.pop_back();
    return 0;
  });
  return true;
}

FindEntry PcDos::find_next(FindState& state) {
  if (state.next >= state.entries.size()) throw DosError(dos_code::no_more_files);
  FindEntry e = std::move(state.entries[state.next++]);  // each entry is handed on once
  find_ahead(state);
  return e;
}

}  // namespace platform::pc
