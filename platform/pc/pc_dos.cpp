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

namespace {

[[noreturn]] void throw_errno(int err, uint16_t not_found = dos_code::file_not_found) {
  switch (err) {
    case ENOENT: throw DosError(not_found);
    case ENOTDIR: throw DosError(dos_code::path_not_found);
    case EMFILE:
    case ENFILE: throw DosError(dos_code::too_many_open_files);
    default: throw DosError(dos_code::access_denied);
  }
}

bool host_is_directory(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct HostEntry {
  fs::path path;
  std::optional<bool> directory;  // when the lookup already told
};

// The host entry of a directory whose DOS name is name, if any.
std::optional<HostEntry> find_host_entry(const fs::path& dir, const std::string& name) {
  // The upper-case spelling sorts before every other case of the same ASCII name, so
  // when it is there it is the one that counts: no need to read the whole folder.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    struct stat st{};
    fs::path upper = dir / name;
    if (::lstat(upper.c_str(), &st) == 0) {
      HostEntry e{upper, std::nullopt};
      if (!S_ISLNK(st.st_mode)) e.directory = S_ISDIR(st.st_mode);
      return e;
    }
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return std::nullopt;
  std::optional<fs::path> found;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string host = it->path().filename().string();
    auto dos = dos_name_of_host(host);
    if (!dos || *dos != name) continue;
    // Names that differ only in case: the one sorting first wins, the others stay hidden.
    if (!found || host < found->filename().string()) found = it->path();
  }
  if (!found) return std::nullopt;
  return HostEntry{*found, std::nullopt};
}

uint8_t drive_index_of_letter(char c) {
  return static_cast<uint8_t>(dos_upper(std::string(1, c))[0] - 'A');
}

}  // namespace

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
    auto entry = has_wildcards(part) ? std::nullopt : find_host_entry(r.host, part);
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

fs::path PcDos::host_path(const std::string& dos_path) { return resolve(dos_path, false).host; }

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
  auto stamp_of = [](const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return dos_stamp_from_time(st.st_mtime);
  };
  if (subdirectory && (attr_mask & file_attr::directory) && matches_pattern(".", name_pattern)) {
    const DosStamp stamp = stamp_of(dir);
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

int PcDos::add_handle(OpenFile f) {
  for (int h = 5; h < 255; ++h) {
    if (files_.count(h)) continue;
    files_[h] = f;
    return h;
  }
  ::close(f.fd);
  throw DosError(dos_code::too_many_open_files);
}

PcDos::OpenFile& PcDos::file(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) throw DosError(dos_code::invalid_handle);
  return it->second;
}

int PcDos::open(const std::string& path, OpenMode mode) {
  Resolved r = resolve(path, mode.access != Access::read);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  if (host_is_directory(r.host)) throw DosError(dos_code::access_denied);
  if (mode.access != Access::read && (host_attributes(r.host) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  int flags = mode.access == Access::read ? O_RDONLY : mode.access == Access::write ? O_WRONLY : O_RDWR;
  if (!mode.inherit) flags |= O_CLOEXEC;
  int fd = ::open(r.host.c_str(), flags);
  if (fd < 0) throw_errno(errno);
  return add_handle({fd, r.drive, mode.access});
}

int PcDos::create(const std::string& path, uint8_t attr) {
  Resolved r = resolve(path, true);
  if (r.parts.empty() || has_wildcards(r.parts.back())) throw DosError(dos_code::path_not_found);
  if (r.exists && host_is_directory(r.host)) throw DosError(dos_code::access_denied);
  if (r.exists && (host_attributes(r.host) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  int fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno(errno, dos_code::path_not_found);
  extra_attrs_.erase(r.host);
  if (attr & (file_attr::hidden | file_attr::system))
    extra_attrs_[r.host] = static_cast<uint8_t>((attr & ~file_attr::read_only) | file_attr::archive);
  if (attr & file_attr::read_only) ::fchmod(fd, 0444);
  return add_handle({fd, r.drive, Access::read_write});
}

std::size_t PcDos::read(int handle, std::span<uint8_t> buffer) {
  OpenFile& f = file(handle);
  if (f.access == Access::write) throw DosError(dos_code::access_denied);
  check_media(f.drive, false);
  for (;;) {
    ssize_t n = ::read(f.fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno(errno);
  }
}

std::size_t PcDos::write(int handle, std::span<const uint8_t> data) {
  OpenFile& f = file(handle);
  if (f.access == Access::read) throw DosError(dos_code::access_denied);
  check_media(f.drive, true);
  std::size_t allowed = data.size();
  Drive* d = drives_.find(f.drive);
  struct stat st{};
  uint64_t growth = 0;
  if (d->free_bytes && ::fstat(f.fd, &st) == 0) {
    off_t pos = ::lseek(f.fd, 0, SEEK_CUR);
    uint64_t end = static_cast<uint64_t>(pos) + data.size();
    growth = end > static_cast<uint64_t>(st.st_size) ? end - static_cast<uint64_t>(st.st_size) : 0;
    if (growth > *d->free_bytes) {
      allowed -= static_cast<std::size_t>(growth - *d->free_bytes);
      growth = *d->free_bytes;
    }
  }
  std::size_t done = 0;
  while (done < allowed) {
    ssize_t n = ::write(f.fd, data.data() + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // a short write: the disk is full
      throw_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (d->free_bytes) *d->free_bytes -= std::min<uint64_t>(growth, *d->free_bytes);
  return done;
}

uint32_t PcDos::seek(int handle, int64_t offset, SeekFrom from) {
  OpenFile& f = file(handle);
  int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f.fd, static_cast<off_t>(offset), whence);
  if (pos < 0) throw DosError(dos_code::access_denied);
  return static_cast<uint32_t>(pos);
}

void PcDos::close(int handle) {
  OpenFile& f = file(handle);
  ::close(f.fd);
  files_.erase(handle);
}

void PcDos::delete_file(const std::string& path) {
  Resolved r = resolve(path, true);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  if (host_is_directory(r.host) || (host_attributes(r.host) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  if (::unlink(r.host.c_str()) != 0) throw_errno(errno);
  extra_attrs_.erase(r.host);
}

void PcDos::rename_file(const std::string& from, const std::string& to) {
  Resolved a = resolve(from, true);
  Resolved b = resolve(to, true);
  if (!a.exists) throw DosError(dos_code::file_not_found);
  if (b.exists || a.drive != b.drive) throw DosError(dos_code::access_denied);
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) throw_errno(errno);
}

DosStamp PcDos::file_stamp(int handle) {
  struct stat st{};
  if (::fstat(file(handle).fd, &st) != 0) throw_errno(errno);
  return dos_stamp_from_time(st.st_mtime);
}

void PcDos::set_file_stamp(int handle, DosStamp stamp) {
  OpenFile& f = file(handle);
  check_media(f.drive, true);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_from_dos_stamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(f.fd, times) != 0) throw_errno(errno);
}

uint8_t PcDos::file_attributes(const std::string& path) {
  Resolved r = resolve(path, false);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  return host_attributes(r.host);
}

void PcDos::set_file_attributes(const std::string& path, uint8_t attr) {
  Resolved r = resolve(path, true);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  const bool dir = host_is_directory(r.host);
  attr &= file_attr::read_only | file_attr::hidden | file_attr::system | file_attr::archive;
  if (!dir) {
    struct stat st{};
    ::stat(r.host.c_str(), &st);
    mode_t mode = (attr & file_attr::read_only) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
    ::chmod(r.host.c_str(), mode & 07777);
  }
  uint8_t kept = dir ? attr : static_cast<uint8_t>(attr & ~file_attr::read_only);
  if (kept == (dir ? 0 : file_attr::archive)) extra_attrs_.erase(r.host);
  else extra_attrs_[r.host] = kept;
}

DiskFree PcDos::free_space(uint8_t drive) {
  Drive* d = drives_.find(drive);
  if (!d) throw DosError(dos_code::invalid_drive);
  check_media(drive, false);
  DiskFree out;
  if (d->free_bytes) {
    // One-byte clusters report the profile's figure exactly.
    out.sectors_per_cluster = 1;
    out.bytes_per_sector = 1;
    out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(*d->free_bytes, 0xFFFFFFFF));
    out.total_clusters = out.available_clusters;
    return out;
  }
  struct statvfs vfs{};
  if (::statvfs(host_root(drive).c_str(), &vfs) != 0) throw DosError(dos_code::access_denied);
  // 32 KB clusters, at most 65,535 of them: a large host disk looks like a 2 GB FAT16 drive.
  constexpr uint64_t cluster = 64 * 512;
  out.sectors_per_cluster = 64;
  out.bytes_per_sector = 512;
  out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / cluster, 65535));
  out.total_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster, 65535));
  return out;
}

}  // namespace platform::pc

namespace platform::pc {

void PcDos::write_stdout(std::string_view text) {
  for (char c : text) video_.teletype(static_cast<uint8_t>(c));
}

uint16_t PcDos::largest_free_block() {
  const uint32_t used = parents_paragraphs_ + own_paragraphs_;
  return static_cast<uint16_t>(std::min<uint32_t>(total_paragraphs_ > used ? total_paragraphs_ - used : 0, 0xFFFF));
}

uint16_t PcDos::own_block_limit() {
  const uint32_t limit = total_paragraphs_ > parents_paragraphs_ ? total_paragraphs_ - parents_paragraphs_ : 0;
  return static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF));
}

void PcDos::resize_own_block(uint16_t paragraphs) {
  if (paragraphs > own_block_limit()) throw DosError(dos_code::not_enough_memory);
  own_paragraphs_ = paragraphs;
}

DataSegment PcDos::data_segment(std::size_t bytes) {
  if (data_segment_.bytes().empty() && !data_segment_.create(bytes)) throw DosError(dos_code::not_enough_memory);
  if (data_segment_.bytes().size() < bytes) throw DosError(dos_code::not_enough_memory);
  return DataSegment{data_segment_.segment(), data_segment_.bytes()};
}

uint8_t PcDos::exec(const std::string& program, const std::string& tail) {
  Resolved r = resolve(program, false);
  if (!r.exists || r.parts.empty()) throw DosError(dos_code::file_not_found);
  if (host_is_directory(r.host)) throw DosError(dos_code::access_denied);
  if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
  // The child owns its 64 KB while it runs; the parent's block stays where it is.
  struct MemoryFrame {
    PcDos& dos;
    uint32_t parents, own;
    ~MemoryFrame() {
      dos.parents_paragraphs_ = parents;
      dos.own_paragraphs_ = own;
    }
  } frame{*this, parents_paragraphs_, own_paragraphs_};
  parents_paragraphs_ += own_paragraphs_;
  own_paragraphs_ = child_need_paragraphs;
  if (builtin_drive_ && r.drive == *builtin_drive_) {
    if (auto main = builtin::find_builtin(r.parts.back())) return runner_.run_builtin(*main, tail);
  }
  const fs::path working = resolve(".", false).host;
  return runner_.run_host(r.host, tail, working);
}

}  // namespace platform::pc
