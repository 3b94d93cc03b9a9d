// The PC's DOS on drives whose medium is a FAT image: the path resolved against the
// drive's current directory as on folder drives, then the drive's volume does the
// call. A fault of the medium (a damaged structure, a sector past the image's end)
// calls the program's critical-error handler inside the call, as device faults do.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/host/endings.h"
#include "platform/pc/host/leftovers.h"
#include "platform/pc/dos/pc_dos.h"
#include "platform/pc/dos/dos_executable.h"

namespace platform::pc {

bool PcDos::on_image(uint8_t drive) {
  Drive* d = drives_.find(drive);
  return d && d->holds_image();
}

bool PcDos::on_image(const std::string& path) {
  uint8_t index = current_drive_;
  if (path.size() >= 2 && path[1] == ':') index = drive_index_of_letter(path[0]);
  return on_image(index);
}

namespace {

std::string joined_dos_path(const DosPath& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : "\\") + part;
  return path;
}

std::size_t path_chars(const DosPath& parts, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < count; ++i) chars += parts[i].size() + (i ? 1 : 0);
  return chars;
}

// Every directory on the way is a valid name; the last part as the call wants it.
enum class Last { lookup, pattern, new_name };
void check_names(const DosPath& parts, Last last) {
  if (parts.empty()) return;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (!is_valid_83(parts[i])) throw DosError(dos_code::path_not_found);
  const std::string& name = parts.back();
  const bool wild = has_wildcards(name);
  if (last == Last::new_name && (wild || !is_valid_83(name))) throw DosError(dos_code::path_not_found);
  if (last == Last::lookup && !is_valid_83(name)) throw DosError(dos_code::file_not_found);
}

}  // namespace

DosPath PcDos::image_path(const std::string& path, uint8_t& drive) {
  Drive& d = drive_of(path, drive);
  const std::string rest = (path.size() >= 2 && path[1] == ':') ? path.substr(2) : path;
  DosPath parts = (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) ? DosPath{} : d.current_dir;
  for (const auto& raw : split_dos_path(dos_upper(rest))) {
    if (raw == ".") continue;
    if (raw == "..") {
      if (parts.empty()) throw DosError(dos_code::path_not_found);
      parts.pop_back();
      continue;
    }
    parts.push_back(raw);
  }
  if (!parts.empty() && path_chars(parts, parts.size() - 1) > max_directory_chars)
    throw DosError(dos_code::path_not_found);
  return parts;
}

template <class Op>
auto PcDos::on_volume(uint8_t drive, bool writing, Op op) {
  for (;;) {
    check_media(drive, writing);
    DriveVolume* volume = drives_.find(drive)->volume();
    if (!volume) throw DosError(static_cast<uint16_t>(dos_code::critical_base + fault_code::general_failure));
    try {
      return op(*volume);
    } catch (const VolumeFault& fault) {
      CriticalErrorInfo info;
      info.ah = static_cast<uint8_t>((writing ? 0x01 : 0x00) | (fault.damaged_table() ? 0x80 : 0x00));
      info.al = drive;
      info.di = fault.code();
      const CriticalAnswer answer = raise_critical_ ? raise_critical_(info) : CriticalAnswer::fail;
      if (answer == CriticalAnswer::retry) continue;
      throw DosError(static_cast<uint16_t>(dos_code::critical_base + fault.code()));
    }
  }
}

void PcDos::image_change_directory(const std::string& path) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::new_name);
  if (path_chars(parts, parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  const auto entry = on_volume(drive, false, [&](DriveVolume& v) { return v.lookup(parts); });
  if (!entry || !(entry->attr & file_attr::directory)) throw DosError(dos_code::path_not_found);
  Drive* d = drives_.find(drive);
  d->current_dir = parts;
  d->forget_current_host();
}

void PcDos::image_make_directory(const std::string& path) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::new_name);
  if (path_chars(parts, parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  on_volume(drive, true, [&](DriveVolume& v) { v.make_directory(parts); return 0; });
}

void PcDos::image_remove_directory(const std::string& path) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::lookup);
  if (parts.empty()) throw DosError(dos_code::access_denied);
  const auto entry = on_volume(drive, true, [&](DriveVolume& v) { return v.lookup(parts); });
  if (!entry || !(entry->attr & file_attr::directory)) throw DosError(dos_code::path_not_found);
  if (parts == drives_.find(drive)->current_dir) throw DosError(dos_code::remove_current_dir);
  on_volume(drive, true, [&](DriveVolume& v) { v.remove_directory(parts); return 0; });
}

FindEntry PcDos::image_find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) {
  state = FindState{};
  uint8_t drive = 0;
  DosPath parts = image_path(pattern, drive);
  check_names(parts, Last::pattern);
  if (parts.empty()) throw DosError(dos_code::no_more_files);  // the root itself has no entry
  const std::string name_pattern = parts.back();
  parts.pop_back();
  auto entries = on_volume(drive, false, [&](DriveVolume& v) { return v.list(parts, name_pattern); });
  const uint8_t special = file_attr::hidden | file_attr::system | file_attr::directory;
  const uint8_t wanted = attr_mask & special;
  for (auto& e : entries)
    if ((e.attr & special & ~wanted) == 0) state.entries.push_back(std::move(e));
  if (state.entries.empty()) throw DosError(dos_code::no_more_files);
  return find_next(state);
}

int PcDos::image_open(const std::string& path, OpenMode mode) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::lookup);
  if (parts.empty()) throw DosError(dos_code::access_denied);
  const bool writing = mode.access != Access::read;
  auto file = on_volume(drive, writing, [&](DriveVolume& v) { return v.open(parts, writing); });
  return add_image_handle(drive, mode.access, std::move(file));
}

int PcDos::image_create(const std::string& path, uint8_t attr, bool only_new) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  if (parts.empty()) throw DosError(dos_code::path_not_found);
  check_names(parts, Last::new_name);
  const Drive& d = *drives_.find(drive);
  const std::string dos_path = joined_dos_path(parts);
  bool made = false;
  std::optional<uint64_t> entry;
  // As on folders: a new file is a piece until it is closed (by create) or renamed or
  // deleted (a work file made by create-new), and the next start after a kill removes
  // it. The record names it before its entry reaches the image, so that no kill
  // leaves an entry the record does not name.
  auto record = [&](uint64_t offset) {
    struct stat st{};
    if (::stat(d.medium()->folder.c_str(), &st) != 0) return false;
    made_files_.add_on_image(d.medium()->folder.string(), st, d.kind() == DriveKind::fixed, dos_path, offset);
    return true;
  };
  bool recorded = false;
  std::optional<uint64_t> planned;
  auto opened = on_volume(drive, true, [&](DriveVolume& v) {
    made = !v.lookup(parts);
    if (only_new && !made) throw DosError(dos_code::file_exists);
    planned = made ? v.new_entry_offset(parts) : std::nullopt;
    if (planned) recorded = record(*planned);
    try {
      auto created = v.create(parts, attr);
      if (made) entry = v.entry_offset(parts);
      return created;
    } catch (...) {
      if (recorded) made_files_.forget_on_image(d.medium()->folder.string(), dos_path);
      recorded = false;
      throw;
    }
  });
  const int handle = add_image_handle(drive, Access::read_write, std::move(opened));
  if (made && entry) {
    if (!recorded || planned != entry) recorded = record(*entry);  // it went elsewhere after all
    if (recorded && !only_new) file(handle).finished_at_close = dos_path;
  }
  return handle;
}

// A new file on an image goes into clusters no entry names until it is named (or, to
// replace a file, until that file's entry takes them): no second entry is needed,
// and a kill leaves at worst lost clusters.
int PcDos::image_create_unnamed(const std::string& path, uint8_t attr, bool replacing) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  if (parts.empty()) throw DosError(dos_code::path_not_found);
  check_names(parts, replacing ? Last::lookup : Last::new_name);
  auto opened = on_volume(drive, true, [&](DriveVolume& v) { return v.create_unnamed(parts, attr, replacing); });
  if (!opened) return -1;
  return add_image_handle(drive, Access::read_write, std::move(opened));
}

void PcDos::image_name_new_file(int handle, const std::string& path, bool replacing) {
  const uint8_t from_drive = file(handle).drive;
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  if (parts.empty()) throw DosError(dos_code::path_not_found);
  check_names(parts, replacing ? Last::lookup : Last::new_name);
  if (drive != from_drive) throw DosError(dos_code::access_denied);
  VolumeFile& image = *image_files_.at(handle);
  if (before_host_change) before_host_change(replacing ? "replace" : "name");
  on_volume(drive, true, [&](DriveVolume& v) { v.name_unnamed(image, parts, replacing); return 0; });
}

int PcDos::create_replacement(const std::string& path, uint8_t attr) {
  if (!on_image(path)) return -1;  // a folder's file is replaced through a work file
  return image_create_unnamed(path, attr, true);
}

void PcDos::replace_with_new_file(int handle, const std::string& path) {
  if (!is_image_handle(handle)) throw DosError(dos_code::invalid_handle);
  image_name_new_file(handle, path, true);
}

int PcDos::add_image_handle(uint8_t drive, Access access, std::shared_ptr<VolumeFile> file) {
  OpenFile f;
  f.drive = drive;
  f.access = access;
  const int handle = add_handle(f);
  image_files_[handle] = std::move(file);
  return handle;
}

std::size_t PcDos::image_read(int handle, std::span<uint8_t> buffer) {
  const OpenFile& f = file(handle);
  if (f.access == Access::write) throw DosError(dos_code::access_denied);
  VolumeFile& image = *image_files_.at(handle);
  return on_volume(f.drive, false, [&](DriveVolume&) { return image.read(buffer); });
}

std::size_t PcDos::image_write(int handle, std::span<const uint8_t> data) {
  const OpenFile& f = file(handle);
  if (f.access == Access::read) throw DosError(dos_code::access_denied);
  VolumeFile& image = *image_files_.at(handle);
  return on_volume(f.drive, true, [&](DriveVolume&) { return image.write(data); });
}

uint32_t PcDos::image_seek(int handle, int64_t offset, SeekFrom from) {
  return image_files_.at(handle)->seek(offset, from);
}

void PcDos::image_close(int handle) {
  const OpenFile f = file(handle);
  const std::shared_ptr<VolumeFile> image = image_files_.at(handle);
  files_[static_cast<std::size_t>(handle)].reset();
  image_files_.erase(handle);
  on_volume(f.drive, f.access != Access::read, [&](DriveVolume&) { image->close(); return 0; });
  if (!f.finished_at_close.empty()) forget_made_on_image(f.drive, f.finished_at_close);
}

// A file made on an image and renamed, replaced or deleted is no longer on its way.
void PcDos::forget_made_on_image(uint8_t drive, const std::string& dos_path) {
  const Drive* d = drives_.find(drive);
  if (d && d->medium()) made_files_.forget_on_image(d->medium()->folder.string(), dos_path);
}

DosStamp PcDos::image_file_stamp(int handle) { return image_files_.at(handle)->stamp(); }

void PcDos::image_set_file_stamp(int handle, DosStamp stamp) {
  const uint8_t drive = file(handle).drive;
  VolumeFile& image = *image_files_.at(handle);
  on_volume(drive, true, [&](DriveVolume&) { image.set_stamp(stamp); return 0; });
}

void PcDos::image_delete_file(const std::string& path) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::lookup);
  if (parts.empty()) throw DosError(dos_code::file_not_found);
  on_volume(drive, true, [&](DriveVolume& v) { v.delete_file(parts); return 0; });
  forget_made_on_image(drive, joined_dos_path(parts));
}

void PcDos::image_rename_file(const std::string& from, const std::string& to) {
  uint8_t drive = 0, to_drive = 0;
  const DosPath a = image_path(from, drive);
  const DosPath b = image_path(to, to_drive);
  check_names(a, Last::lookup);
  check_names(b, Last::new_name);
  if (drive != to_drive || a.empty() || b.empty()) throw DosError(dos_code::access_denied);
  on_volume(drive, true, [&](DriveVolume& v) { v.rename(a, b); return 0; });
  forget_made_on_image(drive, joined_dos_path(a));
}

// The work file's entry takes the old file's place in the old name's entry: the old
// name never goes missing, and a kill on the way leaves at worst lost clusters.
void PcDos::image_replace_file(const std::string& from, const std::string& to) {
  uint8_t drive = 0, to_drive = 0;
  const DosPath a = image_path(from, drive);
  const DosPath b = image_path(to, to_drive);
  check_names(a, Last::lookup);
  check_names(b, Last::lookup);
  if (drive != to_drive || a.empty() || b.empty()) throw DosError(dos_code::access_denied);
  if (before_host_change) before_host_change("replace");
  on_volume(drive, true, [&](DriveVolume& v) { v.replace(a, b); return 0; });
  forget_made_on_image(drive, joined_dos_path(a));
}

// The file's data and entry, and the allocation tables, reach the image file's disk.
void PcDos::image_commit(int handle) {
  const uint8_t drive = file(handle).drive;
  if (before_host_change) before_host_change("commit");
  on_volume(drive, true, [&](DriveVolume& v) { v.flush(); return 0; });
}

uint8_t PcDos::image_file_attributes(const std::string& path) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::lookup);
  const auto entry = on_volume(drive, false, [&](DriveVolume& v) { return v.lookup(parts); });
  if (!entry) throw DosError(dos_code::file_not_found);
  return entry->attr;
}

void PcDos::image_set_file_attributes(const std::string& path, uint8_t attr) {
  uint8_t drive = 0;
  const DosPath parts = image_path(path, drive);
  check_names(parts, Last::lookup);
  if (parts.empty()) throw DosError(dos_code::file_not_found);
  on_volume(drive, true, [&](DriveVolume& v) { v.set_attributes(parts, attr); return 0; });
}

DiskFree PcDos::image_free_space(uint8_t drive) {
  return on_volume(drive, false, [&](DriveVolume& v) { return v.free_space(); });
}

namespace {

// A private folder for a host program taken out of an image, removed however the PC
// ends (after a kill -9, by the next start).
struct ExecFolder {
  std::filesystem::path path;
  ExecFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "kelvo-exec-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw DosError(dos_code::access_denied);
    path = pattern;
    endings::register_made_path(path.c_str());
    leftovers::hold_folder(path);
  }
  ~ExecFolder() {
    leftovers::remove_folder(path);
    endings::unregister_made_path(path.c_str());
  }
};

}  // namespace

// A host program stored on an image runs from a private copy of its bytes; its working
// folder is that copy's folder, since the DOS current directory has no host folder.
uint16_t PcDos::image_exec(const std::string& program, const std::string& tail) {
  uint8_t drive = 0;
  const DosPath parts = image_path(program, drive);
  check_names(parts, Last::lookup);
  if (parts.empty()) throw DosError(dos_code::file_not_found);
  const auto entry = on_volume(drive, false, [&](DriveVolume& v) { return v.lookup(parts); });
  if (!entry) throw DosError(dos_code::file_not_found);
  if (entry->attr & file_attr::directory) throw DosError(dos_code::access_denied);
  std::string bytes;
  on_volume(drive, false, [&](DriveVolume& v) {
    bytes.clear();
    auto file = v.open(parts, false);
    std::vector<uint8_t> chunk(64 * 1024);
    for (std::size_t n; (n = file->read(chunk)) > 0;) bytes.append(reinterpret_cast<const char*>(chunk.data()), n);
    return 0;
  });
  if (runner_.runs_as_x86(std::string_view(bytes).substr(0, 64), parts.back()))
    return runner_.run_x86(std::vector<uint8_t>(bytes.begin(), bytes.end()), dos_path_of(drive, parts), tail);
  if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
  ExecFolder folder;
  const std::filesystem::path copy = folder.path / parts.back();
  {
    std::ofstream out(copy, std::ios::binary);
    out << bytes;
    if (!out.good()) throw DosError(dos_code::access_denied);
  }
  ::chmod(copy.c_str(), 0700);
  const ChildMemory frame(*this);
  HostProgram start;
  start.program = copy;
  start.working_folder = folder.path;
  start.dos_path = std::string(1, static_cast<char>('A' + drive)) + ":";
  for (const auto& part : parts) start.dos_path += "\\" + part;
  return run_host_child(start, tail);
}

}  // namespace platform::pc
