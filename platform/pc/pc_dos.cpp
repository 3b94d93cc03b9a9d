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
#include "platform/pc/endings.h"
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
  for (auto& [handle, f] : files_) {
    ::close(f.fd);
    if (!f.unfinished.empty()) endings::unregister_made_path(f.unfinished.c_str());
  }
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

std::string joined(const std::vector<std::string>& names) {
  std::string rel;
  for (const auto& n : names) rel = child_rel(rel, n);
  return rel;
}

std::size_t directory_chars(const std::vector<std::string>& parts, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < count; ++i) chars += parts[i].size() + (i ? 1 : 0);
  return chars;
}

// Steps from folder into its subfolder entry: the kernel resolves the name beneath
// the root, and a folder already on the way is no way on (a loop).
bool descend(HostFolder& folder, const HostEntry& entry) {
  const std::string rel = child_rel(folder.rel, entry.name);
  UniqueFd next(open_beneath(folder.root_fd, rel, O_PATH | O_DIRECTORY));
  struct stat st{};
  if (!next.valid() || ::fstat(next.get(), &st) != 0) return false;
  if (std::find(folder.chain.begin(), folder.chain.end(), file_id(st)) != folder.chain.end()) return false;
  if (entry.link && folder.physical()) folder.first_link = folder.names.size();
  folder.fd = std::move(next);
  folder.unread = false;
  folder.st = st;
  folder.names.push_back(entry.name);
  folder.rel = rel;
  folder.chain.push_back(file_id(st));
  return true;
}

// A folder beneath the root, open for reading its names where it may be read.
UniqueFd open_folder(int root_fd, const std::string& rel, bool* readable = nullptr) {
  UniqueFd fd(open_beneath(root_fd, rel, O_RDONLY | O_DIRECTORY));
  if (readable) *readable = fd.valid();
  if (!fd.valid() && errno == EACCES) fd = UniqueFd(open_beneath(root_fd, rel, O_PATH | O_DIRECTORY));
  return fd;
}

}  // namespace

// The deepest folder on the path that the current directory already knows (at most
// the path's last part's folder, or with whole the path itself), else the root; from
// is how many parts it covers.
HostFolder PcDos::start_folder(Drive& d, int root_fd, const std::vector<std::string>& parts, std::size_t& from,
                               bool whole) {
  HostFolder f;
  f.root_fd = root_fd;
  from = 0;
  std::size_t common = 0;
  const std::size_t most = whole ? parts.size() : parts.size() - std::min<std::size_t>(parts.size(), 1);
  const bool host_known =
      d.current_host.size() == d.current_dir.size() && d.current_chain.size() == d.current_dir.size() + 1;
  if (host_known) {
    while (common < d.current_dir.size() && common < most && d.current_dir[common] == parts[common]) ++common;
  }
  if (common > 0 || (host_known && whole && parts.empty())) {
    f.names.assign(d.current_host.begin(), d.current_host.begin() + static_cast<std::ptrdiff_t>(common));
    f.rel = joined(f.names);
    f.chain.assign(d.current_chain.begin(), d.current_chain.begin() + static_cast<std::ptrdiff_t>(common) + 1);
    if (d.current_first_link < common) f.first_link = d.current_first_link;
    // Changing to the current directory or one above it needs no host lookup: the
    // folders are those on the way, and whatever comes next opens them again from the
    // root (as DOS keeps its current directory, whatever happens to the path above).
    if (whole && common == parts.size()) {
      from = common;
      f.st_known = false;
      return f;
    }
    f.fd = open_folder(root_fd, f.rel, &f.unread);
    // A folder removed meanwhile: look the path up from the root again. (One replaced
    // by another of the same name keeps the old one's place in the chain until the
    // current directory changes; the loop test then stops a step later.)
    if (f.fd.valid()) {
      from = common;
      f.st_known = common == d.current_dir.size() && d.current_stat;
      if (f.st_known) f.st = *d.current_stat;
      return f;
    }
    f.names.clear();
    f.rel.clear();
    f.first_link = HostFolder::npos;
  }
  f.fd = open_folder(root_fd, "", &f.unread);
  if (!f.fd.valid() || ::fstat(f.fd.get(), &f.st) != 0) throw DosError(dos_code::path_not_found);
  f.chain = {file_id(f.st)};
  return f;
}

PcDos::Resolved PcDos::resolve(const std::string& path, bool writing, Want want) {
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
  if (!r.parts.empty() && directory_chars(r.parts, r.parts.size() - 1) > max_directory_chars)
    throw DosError(dos_code::path_not_found);
  r.root_fd = d.root_fd();
  if (r.root_fd < 0) throw DosError(dos_code::path_not_found);
  std::size_t from = 0;
  r.parent = start_folder(d, r.root_fd, r.parts, from, want == Want::directory);
  if (from == r.parts.size()) {  // the root, or a folder the current directory knows
    if (want != Want::directory) folder_stat(r.parent);  // changing to it needs no stat
    r.entry = HostEntry{"", EntryKind::directory, r.parent.st};
    return r;
  }
  for (std::size_t i = from; i + 1 < r.parts.size(); ++i) {
    const std::string& part = r.parts[i];
    if (!is_valid_83(part)) throw DosError(dos_code::path_not_found);
    auto entry = find_host_entry(r.parent, part, &folder_index_);
    if (!entry || entry->kind != EntryKind::directory || !descend(r.parent, *entry))
      throw DosError(dos_code::path_not_found);
  }
  const std::string& last = r.parts.back();
  const bool wild = has_wildcards(last);
  if (want == Want::new_name && (wild || !is_valid_83(last))) throw DosError(dos_code::path_not_found);
  if (!wild && !is_valid_83(last)) throw DosError(dos_code::file_not_found);
  r.leaf = host_name_of_dos(last);
  if (!wild && want != Want::pattern) r.entry = find_host_entry(r.parent, last, &folder_index_);
  if (r.entry) r.leaf = r.entry->name;
  return r;
}

fs::path PcDos::host_path(const Resolved& r) {
  UniqueFd fd(open_beneath(r.root_fd, r.rel(), O_PATH));
  std::string path = fd.valid() ? host_path_of_fd(fd.get()) : "";
  if (!path.empty()) return path;
  const fs::path rel = r.rel();
  return drives_.find(r.drive)->medium()->folder / rel;
}

void PcDos::change_directory(const std::string& path) {
  if (on_image(path)) return image_change_directory(path);
  Resolved r = resolve(path, false, Want::directory);
  if (directory_chars(r.parts, r.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  Drive* d = drives_.find(r.drive);
  d->current_dir = r.parts;
  d->current_host = r.parent.names;
  d->current_chain = r.parent.chain;
  d->current_first_link = r.parent.first_link;
  d->current_stat.reset();
  if (!r.leaf.empty()) {  // else the folder is r.parent itself
    if (r.entry->link && r.parent.physical()) d->current_first_link = d->current_host.size();
    d->current_host.push_back(r.leaf);
    d->current_chain.push_back(file_id(r.entry->st));
    d->current_stat = r.entry->st;
  }
}

void PcDos::make_directory(const std::string& path) {
  if (on_image(path)) return image_make_directory(path);
  Resolved r = resolve(path, true, Want::new_name);
  if (directory_chars(r.parts, r.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  if (r.parts.empty() || r.exists()) throw DosError(dos_code::access_denied);
  if (::mkdirat(r.parent.fd.get(), r.leaf.c_str(), 0777) != 0) throw_errno(errno, dos_code::path_not_found);
}

void PcDos::remove_directory(const std::string& path) {
  if (on_image(path)) return image_remove_directory(path);
  Resolved r = resolve(path, true);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  if (r.parts.empty()) throw DosError(dos_code::access_denied);
  if (r.parts == drives_.find(r.drive)->current_dir) throw DosError(dos_code::remove_current_dir);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) throw_errno(errno, dos_code::path_not_found);
}

uint8_t PcDos::attributes_of(const struct stat& st) const {
  const bool dir = S_ISDIR(st.st_mode);
  auto it = extra_attrs_.find(file_id(st));
  uint8_t attr = it != extra_attrs_.end() ? it->second : (dir ? 0 : file_attr::archive);
  if (dir) return static_cast<uint8_t>(attr | file_attr::directory);
  // A file's read-only flag is its host write permission.
  attr = static_cast<uint8_t>(attr & ~file_attr::read_only);
  if ((st.st_mode & S_IWUSR) == 0) attr |= file_attr::read_only;
  return attr;
}

FindEntry PcDos::find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) {
  if (on_image(pattern)) return image_find_first(pattern, attr_mask, state);
  state = FindState{};
  Resolved r = resolve(pattern, false, Want::pattern);
  if (r.parts.empty()) throw DosError(dos_code::no_more_files);  // the root itself has no entry
  const std::string name_pattern = r.parts.back();
  const bool subdirectory = r.parts.size() > 1;
  const uint8_t wanted_special = attr_mask & (file_attr::hidden | file_attr::system | file_attr::directory);
  auto admit = [&](uint8_t attr) {
    return (attr & (file_attr::hidden | file_attr::system | file_attr::directory) & ~wanted_special) == 0;
  };
  if (subdirectory && (attr_mask & file_attr::directory) && matches_pattern(".", name_pattern)) {
    const DosStamp stamp = dos_stamp_from_time(folder_stat(r.parent).st_mtime);
    for (const char* dot : {".", ".."}) state.entries.push_back({dot, file_attr::directory, 0, stamp});
  }
  // One pass over the folder, in DOS name order. A listing of every name is remembered,
  // so that entering what it found reads nothing again.
  const bool every_name = name_pattern == "*.*";
  timespec listed_at{};
  struct stat folder{};
  if (every_name) {
    folder = folder_stat(r.parent);
    clock_gettime(CLOCK_REALTIME, &listed_at);
  }
  auto entries =
      list_dos_entries(r.parent, [&](const std::string& dos) { return matches_pattern(dos, name_pattern); });
  const bool remember = every_name && folder.st_ino != 0 && !entries.empty();
  FolderIndex::Names names;
  if (remember) names.reserve(entries.size());
  // Each entry goes as it is turned into the DTA's form, so a wide folder is held once.
  for (; !entries.empty(); entries.pop_front()) {
    auto& [dos, e] = entries.front();
    if (remember) names.emplace(dos, e.name);
    // A folder reached through a link is listed under its own name only, so that every
    // folder appears once and a walk of the tree visits each once; its link still
    // leads there by name.
    if (e.link && e.kind == EntryKind::directory) continue;
    const uint8_t attr = attributes_of(e.st);
    if (!admit(attr)) continue;
    const bool dir = e.kind == EntryKind::directory;
    const uint32_t size = dir ? 0 : static_cast<uint32_t>(std::min<off_t>(e.st.st_size, 0xFFFFFFFF));
    state.entries.push_back({std::move(dos), attr, size, dos_stamp_from_time(e.st.st_mtime)});
  }
  if (remember) folder_index_.remember(index_key(r.parent), folder, std::move(names), listed_at);
  if (state.entries.empty()) throw DosError(dos_code::no_more_files);
  return find_next(state);
}

FindEntry PcDos::find_next(FindState& state) {
  if (state.next >= state.entries.size()) throw DosError(dos_code::no_more_files);
  return state.entries[state.next++];
}

}  // namespace platform::pc
