/*
 * Answers from memory which host name stands behind a DOS name, with one Index per folder in
 * folders_ and the order of use in recent_. Each Index holds an iterator to its key in recent_, so
 * the two containers must gain and lose folders together. The shared listing is not altered: the
 * PC's own changes are laid over it in added, gone and twins. A lookup first compares the folder's
 * stat with the remembered one, then consults these layers, and weighs the age of the stamp only
 * before saying "absent".
 */
#include "platform/pc/volume/folder_index.h"

#include <vector>

namespace platform::pc {

namespace {

// Host file systems keep modification times in ticks of up to two seconds.
constexpr int64_t settle_ns = 2'000'000'000;

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_folder(const struct stat& a, dev_t dev, ino_t ino, const timespec& mtime) {
  return a.st_dev == dev && a.st_ino == ino && same_time(a.st_mtim, mtime);
}

timespec clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

std::string folder_key(const std::string& host_path) {
  // The root keeps its slash: "/" stays "/", while "/a//" becomes "/a".
  std::string key = host_path;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::optional<std::string> FolderIndex::Index::host_name(const std::string& dos_name) const {
  // Added names come before the listing, because a listed name that was taken away and made again
  // may now have another host name.
  if (!added.empty())
    if (auto it = added.find(dos_name); it != added.end()) return it->second;
  if (!listing || listing->empty() || (!gone.empty() && gone.count(dos_name))) return std::nullopt;
  const std::size_t i = listing->find(dos_name);
  if (i == FolderListing::npos) return std::nullopt;
  return listing->host(i);
}

bool FolderIndex::Index::holds(const std::string& dos_name) const {
  if (!added.empty() && added.count(dos_name)) return true;
  return listing && !listing->empty() && (gone.empty() || !gone.count(dos_name)) &&
         listing->find(dos_name) != FolderListing::npos;
}

bool FolderIndex::Index::twin(const std::string& dos_name) const {
  if (!twins.empty() && twins.count(dos_name)) return true;
  if (!listing) return false;
  const std::size_t i = listing->find(dos_name);
  return i != FolderListing::npos && listing->twin(i);
}

void FolderIndex::remember(const std::string& key, const struct stat& folder, Names names, const timespec& listed_at,
                           Twins twins) {
  auto listing = std::make_shared<FolderListing>();
  for (const auto& [dos, host] : names) listing->add(dos, host);
  listing->sort();
  remember_listing(key, folder, std::move(listing), listed_at);
  // Twins are set only now because remember_listing clears them; with kept_ at 0 there is no entry
  // to set them on.
  if (auto it = folders_.find(key); it != folders_.end()) it->second.twins = std::move(twins);
}

void FolderIndex::remember_listing(const std::string& key, const struct stat& folder,
                           std::shared_ptr<const FolderListing> listing, const timespec& listed_at) {
  if (kept_ == 0) return;
  // For "/a/b/c" this touches "/a/b", then "/a", before a folder is evicted below, so that the
  // folders on the way down are not the first to go.
  for (std::size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0; slash = key.rfind('/', slash - 1))
    touch(std::string_view(key).substr(0, slash));
  auto it = folders_.find(key);
  if (it != folders_.end()) {
    // splice moves the list node without invalidating iterators, so the stored use stays good.
    recent_.splice(recent_.begin(), recent_, it->second.use);
  } else if (folders_.size() >= kept_) {
    // The least recently used folder gives its place to this one: a walk remembers a
    // folder at every step, and nothing is allocated for it again.
    while (folders_.size() > kept_) forget(recent_.back());
    // The map node and the list node both get the new key, as they must agree. The insertion
    // cannot collide, since key was just looked up and not found.
    auto node = folders_.extract(recent_.back());
    recent_.splice(recent_.begin(), recent_, std::prev(recent_.end()));
    recent_.front() = key;
    node.key() = key;
    it = folders_.insert(std::move(node)).position;
  } else {
    recent_.push_front(key);
    it = folders_.try_emplace(key).first;
  }
  // An existing or reused entry still carries its old state, so every field is set anew; a field
  // added to Index must be reset here too.
  Index& i = it->second;
  i.dev = folder.st_dev;
  i.ino = folder.st_ino;
  i.mtime = folder.st_mtim;
  i.seen = folder;
  i.own_change = false;
  // Listed 3 s after the folder's stamp, the index is settled; listed 1 s after, it is not, as a
  // later change could still have left the same stamp.
  i.settled = ns(listed_at) - ns(folder.st_mtim) > settle_ns;
  i.listing = std::move(listing);
  i.added.clear();
  i.gone.clear();
  i.twins.clear();
  i.use = recent_.begin();
}

FolderIndex::Lookup FolderIndex::find(const std::string& key, const struct stat& folder, const std::string& dos_name) {
  return find(key, folder, dos_name, clock_now());
}

FolderIndex::Lookup FolderIndex::find(const std::string& key, const struct stat& folder, const std::string& dos_name,
                                      const timespec& now) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return {};
  Index& i = it->second;
  if (!same_folder(folder, i.dev, i.ino, i.mtime)) {
    forget(key);
    return {};
  }
  recent_.splice(recent_.begin(), recent_, i.use);
  if (auto name = i.host_name(dos_name)) return {Answer::found, std::move(*name)};
  // A found name is returned whatever the stamp's age; only absence depends on it. Unsettled, with
  // a stamp 1 s old the answer is absent, with one 3 s old unknown, and the index is kept for the
  // names it holds.
  if (i.settled || ns(now) - ns(i.mtime) <= settle_ns) return {Answer::absent, {}};
  return {};
}

std::optional<struct stat> FolderIndex::own_last_change(const std::string& key) const {
  auto it = folders_.find(key);
  if (it == folders_.end() || !it->second.own_change) return std::nullopt;
  if (ns(clock_now()) - ns(it->second.mtime) > settle_ns) return std::nullopt;
  return it->second.seen;
}

FolderIndex::Lookup FolderIndex::absent_now(const std::string& key, const Index& i, const struct stat& folder) {
  // i refers to the entry that forget destroys, so it must not be read after that call.
  if (!same_folder(folder, i.dev, i.ino, i.mtime)) {
    forget(key);
    return {};
  }
  if (i.settled || ns(clock_now()) - ns(i.mtime) <= settle_ns) return {Answer::absent, {}};
  return {};
}

FolderIndex::Index* FolderIndex::own_change(const std::string& key, const struct stat& before) {
  // Counted even when no index is held for the folder, since listings kept elsewhere depend on
  // this number.
  ++own_changes_;
  std::vector<std::string> others;
  // Keys are collected first because forget erases from the map this loop walks.
  for (const auto& [k, i] : folders_)
    if (k != key && i.dev == before.st_dev && i.ino == before.st_ino) others.push_back(k);
  for (const auto& k : others) forget(k);
  auto it = folders_.find(key);
  if (it == folders_.end()) return nullptr;
  // A stat that differs before the PC's change means something else changed the folder, so the
  // change cannot simply be laid over this index.
  if (!same_folder(before, it->second.dev, it->second.ino, it->second.mtime)) {
    forget(key);
    return nullptr;
  }
  return &it->second;
}

void FolderIndex::entry_made(const std::string& key, const struct stat& before, const struct stat& after,
                             const std::string& dos_name, const std::string& host_name) {
  Index* i = own_change(key, before);
  if (!i) return;
  // A name taken away earlier comes back through added, which then hides its listed entry. A name
  // still held becomes a twin and keeps its first host name; a new one is just added.
  if (!i->gone.empty() && i->gone.erase(dos_name)) i->added.insert_or_assign(dos_name, host_name);
  else if (i->holds(dos_name)) i->twins.insert(dos_name);
  else i->added.emplace(dos_name, host_name);
  // Taking over the new stamp lets the next lookup see the folder as unchanged.
  i->mtime = after.st_mtim;
  i->seen = after;
  i->own_change = true;
  // The fresh stamp could hide another process's change in the same tick, so absence rests on the
  // two-second window until the next listing.
  i->settled = false;
}

void FolderIndex::entry_gone(const std::string& key, const struct stat& before, const struct stat& after,
                             const std::string& dos_name) {
  Index* i = own_change(key, before);
  if (!i) return;
  // Another host name of the same DOS name comes to light: the folder is read again.
  if (i->twin(dos_name)) {
    forget(key);
    return;
  }
  i->added.erase(dos_name);
  // A name can be both listed and added: listed, taken away, made again. Erasing it from added
  // alone would bring the old listed entry back.
  if (i->listing && i->listing->find(dos_name) != FolderListing::npos) i->gone.insert(dos_name);
  i->mtime = after.st_mtim;
  i->seen = after;
  i->own_change = true;
  i->settled = false;
}

std::optional<std::string> FolderIndex::host_name(const std::string& key, const std::string& dos_name) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return std::nullopt;
  recent_.splice(recent_.begin(), recent_, it->second.use);
  return it->second.host_name(dos_name);
}

void FolderIndex::touch(std::string_view key) {
  auto it = folders_.find(key);
  if (it != folders_.end()) recent_.splice(recent_.begin(), recent_, it->second.use);
}

void FolderIndex::forget(const std::string& key) {
  auto it = folders_.find(key);
  if (it == folders_.end()) return;
  // key may be the very string in recent_ that is erased here, as when remember_listing passes
  // recent_.back(), so it is not read afterwards. The map entry goes second because it holds the
  // iterator.
  recent_.erase(it->second.use);
  folders_.erase(it);
}

void FolderIndex::forget_tree(const std::string& key) {
  ++own_changes_;
  std::vector<std::string> below;
  // The slash after the prefix keeps neighbours apart: forgetting "/a/b" takes "/a/b/c" but not
  // "/a/bc".
  for (const auto& [k, i] : folders_)
    if (k == key || (k.size() > key.size() && k.compare(0, key.size(), key) == 0 && k[key.size()] == '/'))
      below.push_back(k);
  for (const auto& k : below) forget(k);
}

}  // namespace platform::pc
