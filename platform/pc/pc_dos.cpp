#include "platform/pc/pc_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/pc/dos_name.h"
#include "platform/pc/host_fs.h"

namespace platform::pc {
namespace fs = std::filesystem;

DosStamp dos_stamp_from_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
  DosStamp s;
  s.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  s.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return s;
}

std::time_t time_from_dos_stamp(DosStamp stamp) {
  std::tm tm{};
  tm.tm_year = ((stamp.date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = (stamp.time >> 11) & 0x1F;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

PcDos::PcDos(DriveTable& drives, const MachineProfile& profile, CriticalRaiser raise_critical, Video& video,
             ProgramRunner& runner, std::optional<uint8_t> builtin_drive)
    : drives_(drives),
      raise_critical_(std::move(raise_critical)),
      video_(video),
      runner_(runner),
      builtin_drive_(builtin_drive) {
  const uint32_t all = profile.conventional_memory_kb * 64;
  total_paragraphs_ = all > dos_reserved_paragraphs ? all - dos_reserved_paragraphs : 0;
  own_paragraphs_ = total_paragraphs_;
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

PcDos::~PcDos() {
  for (auto& [handle, f] : files_) ::close(f.fd);
}

void PcDos::select_drive(uint8_t drive) {
  if (!drives_.find(drive)) throw DosError(dos_code::invalid_drive);
  current_drive_ = drive;
}

std::string PcDos::current_directory(uint8_t drive) {
  Drive* d = drives_.find(drive);
  if (!d) throw DosError(dos_code::invalid_drive);
  std::string out;
  for (const auto& part : d->current_dir) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

Drive& PcDos::drive_of(const std::string& path, uint8_t& index) {
  index = current_drive_;
  if (path.size() >= 2 && path[1] == ':') index = drive_index_of_letter(path[0]);
  Drive* d = drives_.find(index);
  if (!d) throw DosError(dos_code::invalid_drive);
  return *d;
}

void PcDos::check_media(uint8_t drive_index, bool writing) {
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

fs::path PcDos::host_root(uint8_t drive_index) {
  const Medium* m = drives_.find(drive_index)->medium();
  return m ? m->folder : fs::path();
}

PcDos::Resolved PcDos::resolve(const std::string& path, bool writing) {
  Resolved r;
  Drive& d = drive_of(path, r.drive);
  std::string rest = (path.size() >= 2 && path[1] == ':') ? path.substr(2) : path;
  check_media(r.drive, writing);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) r.parts.clear();
  else r.parts = d.current_dir;
  for (const auto& raw : split_dos_path(dos_upper(rest))) {
    if (raw == ".") continue;
    if (raw == "..") {
      if (r.parts.empty()) throw DosError(dos_code::path_not_found);
      r.parts.pop_back();
      continue;
    }
    r.parts.push_back(raw);
  }
  // DOS keeps a directory path of at most 63 characters below the root.
  std::size_t dir_chars = 0;
  for (std::size_t i = 0; i + 1 < r.parts.size(); ++i) dir_chars += r.parts[i].size() + (i ? 1 : 0);
  if (dir_chars > max_directory_chars) throw DosError(dos_code::path_not_found);
  r.host = host_root(r.drive);
  r.exists = true;
  // Start from the current directory's host folder where the path runs through it.
  std::size_t from = 0;
  if (!d.current_host.empty()) {  // a folder removed meanwhile makes the call fail like any missing path
    std::size_t common = 0;
    while (common < d.current_dir.size() && common < r.parts.size() && d.current_dir[common] == r.parts[common]) ++common;
    if (common > 0) {
      fs::path host = d.current_host;
      for (std::size_t up = d.current_dir.size(); up > common; --up) host = host.parent_path();
      r.host = host;
      from = common;
    }
  }
  for (std::size_t i = from; i < r.parts.size(); ++i) {
    bool last = i + 1 == r.parts.size();
    const std::string& part = r.parts[i];
    if (!is_valid_83(part) && !(last && has_wildcards(part))) {
      throw DosError(last ? dos_code::file_not_found : dos_code::path_not_found);
    }
    auto entry = has_wildcards(part) ? std::nullopt : find_host_entry(r.host, part, &folder_index_);
    if (!entry) {
      if (!last) throw DosError(dos_code::path_not_found);
      r.host /= host_name_of_dos(part);
      r.exists = false;
      r.directory = false;
      break;
    }
    const bool dir = entry->directory ? *entry->directory : host_is_directory(entry->path);
    if (!last && !dir) throw DosError(dos_code::path_not_found);
    r.host = entry->path;
    r.directory = dir;
  }
  // A path wholly inside the current directory's folder names a directory.
  if (from == r.parts.size() && from > 0) r.directory = true;
  return r;
}

void PcDos::change_directory(const std::string& path) {
  Resolved r = resolve(path, false);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < r.parts.size(); ++i) chars += r.parts[i].size() + (i ? 1 : 0);
  if (chars > max_directory_chars) throw DosError(dos_code::path_not_found);
  const bool dir = r.directory ? *r.directory : host_is_directory(r.host);
  if (!r.exists || !dir) throw DosError(dos_code::path_not_found);
  Drive* d = drives_.find(r.drive);
  d->current_dir = r.parts;
  d->current_host = r.host;
}

void PcDos::make_directory(const std::string& path) {
  Resolved r = resolve(path, true);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < r.parts.size(); ++i) chars += r.parts[i].size() + (i ? 1 : 0);
  if (chars > max_directory_chars) throw DosError(dos_code::path_not_found);
  if (r.parts.empty() || r.exists) throw DosError(dos_code::access_denied);
  if (::mkdir(r.host.c_str(), 0777) != 0) throw_errno(errno, dos_code::path_not_found);
}

void PcDos::remove_directory(const std::string& path) {
  Resolved r = resolve(path, true);
  if (!r.exists || !host_is_directory(r.host)) throw DosError(dos_code::path_not_found);
  if (r.parts == drives_.find(r.drive)->current_dir) throw DosError(dos_code::remove_current_dir);
  if (::rmdir(r.host.c_str()) != 0) throw_errno(errno, dos_code::path_not_found);
}

uint8_t PcDos::host_attributes(const fs::path& host) const {
  struct stat st{};
  if (::stat(host.c_str(), &st) != 0) return 0;
  return attributes_of(host, st);
}

uint8_t PcDos::attributes_of(const fs::path& host, const struct stat& st) const {
  const bool dir = S_ISDIR(st.st_mode);
  auto it = extra_attrs_.find(host);
  uint8_t attr = it != extra_attrs_.end() ? it->second : (dir ? 0 : file_attr::archive);
  if (dir) return static_cast<uint8_t>(attr | file_attr::directory);
  // A file's read-only flag is its host write permission.
  attr = static_cast<uint8_t>(attr & ~file_attr::read_only);
  if ((st.st_mode & S_IWUSR) == 0) attr |= file_attr::read_only;
  return attr;
}

FindEntry PcDos::find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) {
  state = FindState{};
  Resolved r = resolve(pattern, false);
  if (r.parts.empty()) throw DosError(dos_code::no_more_files);  // the root itself has no entry
  std::string name_pattern = r.parts.back();
  fs::path dir = r.host.parent_path();
  const bool subdirectory = r.parts.size() > 1;
  const uint8_t wanted_special = attr_mask & (file_attr::hidden | file_attr::system | file_attr::directory);
  auto admit = [&](uint8_t attr) {
    return (attr & (file_attr::hidden | file_attr::system | file_attr::directory) & ~wanted_special) == 0;
  };
  // A listing of every name is remembered, so that entering what it found reads nothing again.
  struct stat folder{};
  timespec listed_at{};
  const bool folder_known = ::stat(dir.c_str(), &folder) == 0 && clock_gettime(CLOCK_REALTIME, &listed_at) == 0;
  const bool stamped = folder_known && name_pattern == "*.*";
  if (subdirectory && (attr_mask & file_attr::directory) && matches_pattern(".", name_pattern)) {
    const DosStamp stamp = dos_stamp_from_time(folder_known ? folder.st_mtime : 0);
    for (const char* dot : {".", ".."}) state.entries.push_back({dot, file_attr::directory, 0, stamp});
  }
  // One pass over the folder; of names that differ only in case the first in host order wins.
  std::map<std::string, fs::path> chosen;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto dos = dos_name_of_host(it->path().filename().string());
    if (!dos || !matches_pattern(*dos, name_pattern)) continue;
    auto [slot, fresh] = chosen.emplace(*dos, it->path());
    if (!fresh && it->path().filename().string() < slot->second.filename().string()) slot->second = it->path();
  }
  if (stamped && !ec) {
    FolderIndex::Names names;
    names.reserve(chosen.size());
    for (const auto& [dos, host] : chosen) names.emplace(dos, host.filename().string());
    folder_index_.remember(folder_key(dir.string()), folder, std::move(names), listed_at);
  }
  std::vector<FindEntry> found;
  for (const auto& [dos, host] : chosen) {
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0) continue;
    const uint8_t attr = attributes_of(host, st);
    if (!admit(attr)) continue;
    uint32_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    found.push_back({dos, attr, size, dos_stamp_from_time(st.st_mtime)});
  }
  std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  state.entries.insert(state.entries.end(), found.begin(), found.end());
  if (state.entries.empty()) throw DosError(dos_code::no_more_files);
  return find_next(state);
}

FindEntry PcDos::find_next(FindState& state) {
  if (state.next >= state.entries.size()) throw DosError(dos_code::no_more_files);
  return state.entries[state.next++];
}

}  // namespace platform::pc
