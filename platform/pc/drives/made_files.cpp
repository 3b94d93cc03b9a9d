#include "platform/pc/drives/made_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/pc/host/endings.h"
#include "platform/pc/fat/fat_volume.h"

namespace platform::pc {
namespace {

constexpr const char* record_prefix = "kelvo-made-";
// A record: its length in eight hex digits and a newline, then "DEV INO PATH\0" per
// file, and "image DEV INO HARD OFFSET DOSPATH IMAGE\0" per file on an image (a DOS
// path holds no blank). It is written whole in one write, so a kill leaves the old
// record or the new; what lies past the length (of a longer record before) is not read.
constexpr std::size_t header_bytes = 9;
constexpr off_t largest_record = 1 << 20;
// A record file is cut back only when it has grown well past what it holds.
constexpr std::size_t kept_record_bytes = 64 * 1024;

// Counts the forks this process came from: a forked copy of the PC sees its number move
// (a pid would need a system call at every record).
std::atomic<unsigned> g_forks{0};

unsigned forks_so_far() {
  static const bool counting = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); });
    return true;
  }();
  (void)counting;
  return g_forks.load();
}

template <class OnImages>
std::string record_text(const std::map<std::string, FileId>& files, const OnImages& on_images) {
  std::string body;
  for (const auto& [path, id] : files)
    body += std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + path + '\0';
  for (const auto& [key, made] : on_images)
    body += "image " + std::to_string(made.image.dev) + " " + std::to_string(made.image.ino) + " " +
            (made.hard_disk ? "1 " : "0 ") + std::to_string(made.entry_offset) + " " + key.second + " " + key.first +
            '\0';
  char header[header_bytes + 1];
  std::snprintf(header, sizeof header, "%08zx\n", body.size());
  return std::string(header, header_bytes) + body;
}

// A file a dead PC made on an image, removed when its entry is still where the PC
// made it; false when another program holds the image now (the record is kept for a
// later start).
bool remove_on_image(const std::string& entry) {
  unsigned long long dev = 0, ino = 0, offset = 0;
  int hard = 0, used = 0;
  if (std::sscanf(entry.c_str(), "image %llu %llu %d %llu %n", &dev, &ino, &hard, &offset, &used) != 4 || used <= 0)
    return true;
  const std::string rest = entry.substr(static_cast<std::size_t>(used));
  const std::size_t blank = rest.find(' ');
  if (blank == std::string::npos) return true;
  const std::string dos_path = rest.substr(0, blank), image = rest.substr(blank + 1);
  struct stat st{};
  if (::stat(image.c_str(), &st) != 0 || st.st_dev != static_cast<dev_t>(dev) || st.st_ino != static_cast<ino_t>(ino))
    return true;
  DosPath parts;
  for (std::size_t at = 0; at <= dos_path.size();) {
    std::size_t end = dos_path.find('\\', at);
    if (end == std::string::npos) end = dos_path.size();
    if (end > at) parts.push_back(dos_path.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty()) return true;
  try {
    fat::FatVolume volume(image, false, hard != 0);
    if (volume.read_only()) return true;
    volume.mend_after_kill();
    if (volume.entry_offset(parts) == offset) volume.delete_file(parts);
  } catch (const VolumeFault&) {
  } catch (const DosError&) {
  } catch (const std::exception&) {
    return false;  // the image cannot be opened now (in use by a running PC)
  }
  return true;
}

// The files a dead PC's record names that are still the very files it made; false
// when one on an image must wait for a later start.
bool remove_named_files(const std::string& text) {
  if (text.size() < header_bytes || text[header_bytes - 1] != '\n') return true;
  const std::size_t body_bytes = std::strtoul(text.substr(0, header_bytes - 1).c_str(), nullptr, 16);
  if (body_bytes > text.size() - header_bytes) return true;
  bool done = true;
  const std::string body = text.substr(header_bytes, body_bytes);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\0', at);
    if (end == std::string::npos) return done;
    const std::string entry = body.substr(at, end - at);
    at = end + 1;
    if (entry.rfind("image ", 0) == 0) {
      done = remove_on_image(entry) && done;
      continue;
    }
    unsigned long long dev = 0, ino = 0;
    int used = 0;
    if (std::sscanf(entry.c_str(), "%llu %llu %n", &dev, &ino, &used) != 2 || used <= 0) continue;
    const std::string path = entry.substr(static_cast<std::size_t>(used));
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_dev == static_cast<dev_t>(dev) && st.st_ino == static_cast<ino_t>(ino)) ::unlink(path.c_str());
  }
  return done;
}

}  // namespace

std::vector<std::filesystem::path> temporary_places() {
  std::vector<std::filesystem::path> places;
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
    if (const char* v = std::getenv(name); v && *v) places.emplace_back(v);
  for (const char* dir : {"/tmp", "/var/tmp", "/dev/shm"}) places.emplace_back(dir);
  return places;
}

std::filesystem::path made_files_record_folder() {
  for (const auto& place : temporary_places()) {
    struct stat st{};
    if (::stat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(place.c_str(), W_OK | X_OK) == 0) return place;
  }
  return "/tmp";
}

MadeFiles::~MadeFiles() {
  for (const auto& [path, id] : files_) endings::unregister_made_path(path.c_str());
  if (record_fd_ < 0) return;
  ::unlink(record_path_.c_str());
  if (record_in_endings_) endings::unregister_made_path(record_path_.c_str());
  ::close(record_fd_);
}

void MadeFiles::add(const std::string& host_path, const struct stat& st) {
  files_[host_path] = file_id(st);
  endings::register_made_path(host_path.c_str());
  write_record();
}

void MadeFiles::forget(const std::string& host_path) {
  if (files_.erase(host_path) == 0) return;
  endings::unregister_made_path(host_path.c_str());
  write_record();
}

void MadeFiles::add_on_image(const std::string& image, const struct stat& image_st, bool hard_disk,
                             const std::string& dos_path, uint64_t entry_offset) {
  on_images_[{image, dos_path}] = OnImage{file_id(image_st), hard_disk, entry_offset};
  write_record();
}

void MadeFiles::forget_on_image(const std::string& image, const std::string& dos_path) {
  if (on_images_.erase({image, dos_path}) == 0) return;
  write_record();
}

void MadeFiles::open_record() {
  std::string pattern;
  int fd = -1;
  // A start that found the new record empty and unlocked may remove it before the lock
  // is taken: the record is made again until the lock holds the file its name names.
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    pattern = (record_folder_ / (std::string(record_prefix) + "XXXXXX")).string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // Without a record only a kill -9 leaves the work file: the PC still works.
    if (fd < 0) return;
    struct stat held{}, named{};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0 || ::stat(pattern.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return;
  record_fd_ = fd;
  record_forks_ = forks_so_far();
  record_bytes_ = 0;
  record_path_ = pattern;
}

void MadeFiles::write_record() {
  // A forked copy of the PC writes a record of its own: the one it inherited stays
  // locked by its parent, and is its parent's.
  if (record_fd_ >= 0 && record_forks_ != forks_so_far()) {
    ::close(record_fd_);
    record_fd_ = -1;
    record_in_endings_ = false;  // the parent's entry, which the copy does not take away
  }
  if (record_fd_ < 0 && (!files_.empty() || !on_images_.empty())) open_record();
  if (record_fd_ < 0) return;
  const std::string text = record_text(files_, on_images_);
  if (::pwrite(record_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
  record_bytes_ = std::max(record_bytes_, text.size());
  if (record_bytes_ > kept_record_bytes && text.size() < record_bytes_ / 2 &&
      ::ftruncate(record_fd_, static_cast<off_t>(text.size())) == 0)
    record_bytes_ = text.size();
  // An ending by a signal takes the record with the host files, but leaves it while it
  // names files on images: the next start removes those.
  if (on_images_.empty() != record_in_endings_) {
    if (on_images_.empty()) endings::register_made_path(record_path_.c_str());
    else endings::unregister_made_path(record_path_.c_str());
    record_in_endings_ = on_images_.empty();
  }
}

void MadeFiles::remove_left_by_killed() {
  std::vector<std::filesystem::path> seen;
  for (const auto& place : temporary_places()) {
    if (std::find(seen.begin(), seen.end(), place) != seen.end()) continue;
    seen.push_back(place);
    remove_left_by_killed(place);
  }
}

void MadeFiles::remove_left_by_killed(const std::filesystem::path& record_folder) {
  const int dir_fd = ::open(record_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, record_prefix, std::strlen(record_prefix)) != 0) continue;
    const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    // A running PC holds its record locked. One empty once its lock is free is what a
    // kill at its first write left (a PC that makes a record checks that it still has
    // a name once locked).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_size <= largest_record) {
      std::string text(static_cast<std::size_t>(st.st_size), '\0');
      const ssize_t n = text.empty() ? 0 : ::pread(fd, text.data(), text.size(), 0);
      if (n >= 0) {
        text.resize(static_cast<std::size_t>(n));
        if (text.empty() || remove_named_files(text)) ::unlinkat(dir_fd, e->d_name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace platform::pc
