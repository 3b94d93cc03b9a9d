/*
 * Caches the DOS-to-host name map of listed folders and drops the least recently used one when
 * full. folders_ holds the maps and recent_ their order; each index keeps an iterator to its own
 * node in recent_, so the two must change together. remember() fills an index, find() tests it
 * against the folder's present stat, and host_name() answers without that test.
 */
#include "platform/pc/folder_index.h"

namespace platform::pc {

namespace {

// Host file systems keep modification times in ticks of up to two seconds.
constexpr int64_t settle_ns = 2'000'000'000;

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool same_folder(const struct stat& a, dev_t dev, ino_t ino, const timespec& mtime) {
  return a.st_dev == dev && a.st_ino == ino && a.st_mtim.tv_sec == mtime.tv_sec && a.st_mtim.tv_nsec == mtime.tv_nsec;
}

}  // namespace

// The root "/" keeps its slash, so its key does not become empty.
std::string folder_key(const std::string& host_path) {
  std::string key = host_path;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

void FolderIndex::remember(const std::string& key, const struct stat& folder, Names names, const timespec& listed_at) {
  // Without this, a folder listed again would have its key in recent_ twice.
  forget(key);
  if (kept_ == 0) return;
  // For "/a/b/c" this touches "/a/b" and then "/a", so the eviction below reaches less recently
  // used folders before them.
  for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0; slash = key.rfind('/', slash - 1))
    touch(key.substr(0, slash));
  while (folders_.size() >= kept_) {
    // The map entry goes first, because its key is read from the node that pop_back destroys.
    folders_.erase(recent_.back());
    recent_.pop_back();
  }
  recent_.push_front(key);
  Index& i = folders_[key];
  i.dev = folder.st_dev;
  i.ino = folder.st_ino;
  i.mtime = folder.st_mtim;
  // For a listing begun at 10.0 s, a change at 8.0 s is not settled, as the gap must exceed two
  // seconds; one at 7.9 s is.
  i.settled = ns(listed_at) - ns(folder.st_mtim) > settle_ns;
  i.names = std::move(names);
  i.use = recent_.begin();
}

FolderIndex::Lookup FolderIndex::find(const std::string& key, const struct stat& folder, const std::string& dos_name) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return {};
  Index& i = it->second;
  if (!same_folder(folder, i.dev, i.ino, i.mtime)) {
    forget(key);
    return {};
  }
  // splice moves the node itself, so i.use stays valid.
  recent_.splice(recent_.begin(), recent_, i.use);
  auto name = i.names.find(dos_name);
  if (name != i.names.end()) return {Answer::found, name->second};
  return {i.settled ? Answer::absent : Answer::unknown, {}};
}

std::optional<std::string> FolderIndex::host_name(const std::string& key, const std::string& dos_name) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return std::nullopt;
  recent_.splice(recent_.begin(), recent_, it->second.use);
  auto name = it->second.names.find(dos_name);
  if (name == it->second.names.end()) return std::nullopt;
  return name->second;
}

void FolderIndex::touch(const std::string& key) {
  auto it = folders_.find(key);
  if (it != folders_.end()) recent_.splice(recent_.begin(), recent_, it->second.use);
}

void FolderIndex::forget(const std::string& key) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return;
  recent_.erase(it->second.use);
  folders_.erase(it);
}

}  // namespace platform::pc
