#include "platform/pc/host/leftovers.h"

#include "platform/pc/host/left_processes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace platform::pc::leftovers {
namespace {

constexpr const char* owner_file = ".kelvo-owner";  // no DOS name: drive Z: never shows it
// A shared memory object or Z: folder this young may be one a starting PC has made and
// not yet locked.
constexpr time_t youngest_left_s = 1;

std::mutex g_mutex;
std::map<std::string, int> g_held;  // folder -> the locked owner file

// An entry is the user's own and locked by nobody: the lock is then ours.
bool owner_gone(int fd, uid_t user) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != user) return false;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The user's shared memory object at path, when nobody holds it and it is not so
// young that a starting PC may have made it and not yet locked it (under a number
// used before, too): removed. True when it is spared for its youth alone: it may
// still be a gone PC's, and a later start decides. (One another process holds, or
// another user's, is no gone PC's.)
bool spare_young_object(const std::string& path, uid_t user) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  bool young = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user) {
    young = ::time(nullptr) - st.st_ctime < youngest_left_s;
    if (!young && owner_gone(fd, user)) ::unlink(path.c_str());
  }
  ::close(fd);
  return young;
}

// The shared memory objects a gone PC named in its owner file; false when one of
// them is spared for its youth.
bool remove_named_objects(int owner, uid_t user) {
  char text[4096];
  const ssize_t n = ::pread(owner, text, sizeof text - 1, 0);
  if (n <= 0) return true;
  const std::string lines(text, static_cast<std::size_t>(n));
  const std::string prefix = "object /dev/shm/kelvo-" + std::to_string(user) + "-";
  bool all = true;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0 || line.find('/', prefix.size()) != std::string::npos) continue;
    if (spare_young_object(line.substr(7), user)) all = false;
  }
  return all;
}

// Every object /dev/shm/kelvo-UID-N of the user that nobody holds, whatever folder
// (or TMPDIR) its PC had: a PC holds its own locked while it runs.
void remove_free_objects(uid_t user) {
  const std::string prefix = "kelvo-" + std::to_string(user) + "-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/shm", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.rfind(prefix, 0) != 0 ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    spare_young_object(it->path().string(), user);
  }
}

void remove_all_but_owner(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->path().filename() != owner_file) std::filesystem::remove_all(it->path(), ignored);
  }
}

// A kill on the way leaves the folder still marked, or empty.
void remove_owner_last(const std::filesystem::path& folder) {
  remove_all_but_owner(folder);
  ::unlink((folder / owner_file).c_str());
  ::rmdir(folder.c_str());
}

void remove_folders_in(const std::filesystem::path& place, uid_t user) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path folder = it->path();
    const std::string name = folder.filename().string();
    if (name.rfind("kelvo-z-", 0) != 0 && name.rfind("kelvo-exec-", 0) != 0) continue;
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user) continue;
    // Without an owner file it may be a folder a PC is making now: it is left alone,
    // unless it is empty and older than that (a PC killed before it held the folder).
    const int fd = ::open((folder / owner_file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && ::time(nullptr) - st.st_mtime >= youngest_left_s) ::rmdir(folder.c_str());
      continue;
    }
    if (owner_gone(fd, user)) {
      // What its children left running outside its tree ends first: it may be
      // writing into the folder.
      if (name.rfind("kelvo-z-", 0) == 0) left_processes::end_marked(name, user);
      // The owner file stays while an object it names is spared (a young one): it is
      // what tells a later start whose that object was.
      if (remove_named_objects(fd, user)) remove_owner_last(folder);
      else remove_all_but_owner(folder);
    }
    ::close(fd);
  }
}

}  // namespace

bool hold_folder(const std::filesystem::path& folder) {
  const int fd = ::open((folder / owner_file).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_held[folder.string()] = fd;
  return true;
}

void release_folder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_held.find(folder.string());
  if (it == g_held.end()) return;
  ::close(it->second);
  g_held.erase(it);
}

void hold_object(int fd, const std::string& host_path) {
  ::flock(fd, LOCK_EX | LOCK_NB);
  const std::string line = "object " + host_path + "\n";
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [folder, owner] : g_held) [[maybe_unused]] auto n = ::write(owner, line.data(), line.size());
}

void remove_folder(const std::filesystem::path& folder) {
  remove_owner_last(folder);
  release_folder(folder);
}

void remove_left_behind(const std::vector<std::filesystem::path>& places) {
  const uid_t user = ::getuid();
  for (const auto& place : places) remove_folders_in(place, user);
  remove_free_objects(user);
}

}  // namespace platform::pc::leftovers
