#include "platform/pc/made_files.h"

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

#include "platform/pc/endings.h"

namespace platform::pc {
namespace {

constexpr const char* record_prefix = "kelvo-made-";
// A record: its length in eight hex digits and a newline, then "DEV INO PATH\0" per
// file. It is written whole in one write, so a kill leaves the old record or the new;
// what lies past the length (of a longer record before) is not read.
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

std::string record_text(const std::map<std::string, FileId>& files) {
  std::string body;
  for (const auto& [path, id] : files)
    body += std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + path + '\0';
  char header[header_bytes + 1];
  std::snprintf(header, sizeof header, "%08zx\n", body.size());
  return std::string(header, header_bytes) + body;
}

// The files a dead PC's record names that are still the very files it made.
void remove_named_files(const std::string& text) {
  if (text.size() < header_bytes || text[header_bytes - 1] != '\n') return;
  const std::size_t body_bytes = std::strtoul(text.substr(0, header_bytes - 1).c_str(), nullptr, 16);
  if (body_bytes > text.size() - header_bytes) return;
  const std::string body = text.substr(header_bytes, body_bytes);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\0', at);
    if (end == std::string::npos) return;
    const std::string entry = body.substr(at, end - at);
    at = end + 1;
    unsigned long long dev = 0, ino = 0;
    int used = 0;
    if (std::sscanf(entry.c_str(), "%llu %llu %n", &dev, &ino, &used) != 2 || used <= 0) continue;
    const std::string path = entry.substr(static_cast<std::size_t>(used));
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_dev == static_cast<dev_t>(dev) && st.st_ino == static_cast<ino_t>(ino)) ::unlink(path.c_str());
  }
}

}  // namespace

std::filesystem::path made_files_record_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

MadeFiles::~MadeFiles() {
  for (const auto& [path, id] : files_) endings::unregister_made_path(path.c_str());
  if (record_fd_ < 0) return;
  ::unlink(record_path_.c_str());
  endings::unregister_made_path(record_path_.c_str());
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

void MadeFiles::open_record() {
  std::string pattern = (record_folder_ / (std::string(record_prefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  // Without a record only a kill -9 leaves the work file: the PC still works.
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) != 0) {
    ::unlink(pattern.c_str());
    ::close(fd);
    return;
  }
  record_fd_ = fd;
  record_forks_ = forks_so_far();
  record_bytes_ = 0;
  record_path_ = pattern;
  endings::register_made_path(record_path_.c_str());
}

void MadeFiles::write_record() {
  // A forked copy of the PC writes a record of its own: the one it inherited stays
  // locked by its parent, and is its parent's.
  if (record_fd_ >= 0 && record_forks_ != forks_so_far()) {
    ::close(record_fd_);
    record_fd_ = -1;
  }
  if (record_fd_ < 0 && !files_.empty()) open_record();
  if (record_fd_ < 0) return;
  const std::string text = record_text(files_);
  if (::pwrite(record_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
  record_bytes_ = std::max(record_bytes_, text.size());
  if (record_bytes_ > kept_record_bytes && text.size() < record_bytes_ / 2 &&
      ::ftruncate(record_fd_, static_cast<off_t>(text.size())) == 0)
    record_bytes_ = text.size();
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
    // A running PC holds its record locked; an empty record is one being made.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size > 0 &&
        st.st_size <= largest_record && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::string text(static_cast<std::size_t>(st.st_size), '\0');
      const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
      if (n > 0) {
        text.resize(static_cast<std::size_t>(n));
        remove_named_files(text);
        ::unlinkat(dir_fd, e->d_name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace platform::pc
