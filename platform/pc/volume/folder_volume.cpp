// A host folder as a volume: names resolved beneath the root (from the kept current
// folders, and the folder a path reached last), directories, finds (each entry found
// as find_next comes to it).
#include "platform/pc/volume/folder_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/dos_stamp.h"

namespace platform::pc {
namespace fs = std::filesystem;

FolderVolume::FolderVolume(fs::path folder, bool write_protected, std::optional<uint64_t>& free_bytes,
                           std::string label, FolderVolumes& shared)
    : folder_(std::move(folder)),
      write_protected_(write_protected),
      free_bytes_(free_bytes),
      label_(std::move(label)),
      shared_(shared) {
  shared_.volumes.push_back(this);
}

FolderVolume::~FolderVolume() {
  flush_folders(true);
  std::erase(shared_.volumes, this);
}

int FolderVolume::root_fd() {
  if (!root_.valid()) root_ = UniqueFd(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return root_.get();
}

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::size_t chars = 0;
  for (const auto& n : names) chars += n.size() + 1;
  std::string rel;
  rel.reserve(chars);
  for (const auto& n : names) {
    if (n.empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += n;
  }
  return rel;
}

// Steps from folder into its subfolder entry: the kernel resolves the name beneath
// the root, and a folder already on the way is no way on (a loop).
bool descend(HostFolder& folder, const HostEntry& entry) {
  const std::string rel = child_rel(folder.rel, entry.name);
  // A folder that is no link is a single name beneath the folder itself.
  UniqueFd next(entry.link ? open_beneath(folder.root_fd, rel, O_PATH | O_DIRECTORY)
                           : ::openat(folder.fd.get(), entry.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!next.valid() || ::fstat(next.get(), &st) != 0) return false;
  if (std::find(folder.chain.begin(), folder.chain.end(), file_id(st)) != folder.chain.end()) return false;
  if (entry.link && folder.physical()) folder.first_link = folder.names.size();
  folder.fd = std::move(next);
  folder.unread = false;
  folder.st = st;
  folder.st_fresh = true;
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

// Whether the folder fd stands for lies depth levels below the root (the root's id):
// its depth-th parent, as the kernel finds it now, is the root.
bool beneath_root(int fd, std::size_t depth, const FileId& root) {
  std::string up = "..";
  for (std::size_t i = 1; i < depth; ++i) up += "/..";
  struct stat st{};
  return ::fstatat(fd, up.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && file_id(st) == root;
}

}  // namespace

// The deepest folder on the path that the current directory already knows (at most
// the path's last part's folder, or with whole the path itself), else the root; from
// is how many parts it covers. Its descriptor is lent by the current directory, whose
// folders stay open: no lookup is made again for them.
HostFolder FolderVolume::start_folder(int root_fd, std::span<const std::string> parts, std::size_t& from, bool whole, bool writing) {
  Current& d = current_;
  HostFolder f;
  f.root_fd = root_fd;
  from = 0;
  auto from_root = [&] {
    f.fd = open_folder(root_fd, "", &f.unread);
    if (!f.fd.valid() || ::fstat(f.fd.get(), &f.st) != 0) throw DosError(dos_code::path_not_found);
    f.st_fresh = true;
    f.chain = {file_id(f.st)};
    return std::move(f);
  };
  if (d.dir.empty() && d.fds.empty()) {
    // At the root: its readable descriptor is kept from the first call on.
    d.forget_host();
    UniqueFd root = open_folder(root_fd, "");
    struct stat st{};
    if (!root.valid() || ::fstat(root.get(), &st) != 0) throw DosError(dos_code::path_not_found);
    d.chain = {file_id(st)};
    d.fds.push_back(std::make_shared<const UniqueFd>(std::move(root)));
  }
  if (d.host_known()) {
    const std::size_t most = whole ? parts.size() : parts.size() - std::min<std::size_t>(parts.size(), 1);
    std::size_t common = 0;
    while (common < d.dir.size() && common < most && d.dir[common] == parts[common]) ++common;
    if (writing && common > 0 && !beneath_root(d.fds[common]->get(), common, d.chain[0])) {
      // Another process moved the folder out of the drive: nothing is written there,
      // and the path is looked up from the root again.
      d.forget_host();
      return from_root();
    }
    // Changing to the current folder or one above it, or starting from a current folder
    // stepped up to without a look: a folder another process removed meanwhile is
    // looked for by its path again (a new one may stand there).
    const bool check = whole && common == parts.size();
    if (check || (d.unchecked && common == d.dir.size())) {
      struct stat st{};
      if (::fstat(d.fds[common]->get(), &st) != 0 || st.st_nlink == 0) {
        d.forget_host();
        return from_root();
      }
      if (check) f.st = st;
      if (common == d.dir.size()) {
        d.st = st;
        d.unchecked = false;
      }
    }
    // A search in the folder itself goes no step further and spells no name there:
    // it needs no host names on the way, only the joined path.
    const bool search_here = !whole && common + 1 == parts.size() && has_wildcards(parts.back());
    if (search_here && common == d.host.size()) {
      f.rel = d.rel;
    } else {
      f.names.assign(d.host.begin(), d.host.begin() + static_cast<std::ptrdiff_t>(common));
      f.rel = common == d.host.size() ? d.rel : joined(f.names);
    }
    f.chain.assign(d.chain.begin(), d.chain.begin() + static_cast<std::ptrdiff_t>(common) + 1);
    if (d.first_link < common) f.first_link = d.first_link;
    f.fd = FolderFd::lent(d.fds[common]);
    // A current folder just opened has not been read: its first listing needs no rewind.
    if (common == d.dir.size()) f.unread = std::exchange(d.unread, false);
    from = common;
    f.st_known = f.st_fresh = whole && common == parts.size();  // taken just above
    if (!f.st_known && common == d.dir.size() && d.st) {
      f.st = *d.st;
      f.st_known = true;
    }
    return f;
  }
  return from_root();
}

FolderVolume::Resolved FolderVolume::resolve(const DosPath& path, bool writing, Want want) {
  ++shared_.resolves;
  found_file_.reset();  // its folder's descriptor is not kept open past the next path
  Resolved r;
  r.parts = path;
  r.root_fd = root_fd();
  if (r.root_fd < 0) throw DosError(dos_code::path_not_found);
  std::size_t from = 0;
  r.parent = start_folder(r.root_fd, r.parts, from, want == Want::directory, writing);
  if (from == r.parts.size()) {  // the root, or a folder the current directory knows
    if (want != Want::directory) folder_stat(r.parent);  // changing to it needs no stat
    r.entry = HostEntry{"", EntryKind::directory, r.parent.st};
    return r;
  }
  for (std::size_t i = from; i + 1 < r.parts.size(); ++i) {
    if (i == from && reach_known(r, from)) continue;
    const std::string& part = r.parts[i];
    if (!is_valid_83(part)) throw DosError(dos_code::path_not_found);
    // The start folder's stamp before the lookup: a change after it moves the stamp.
    if (i == from && !r.parent.st_fresh) {
      r.parent.st = fresh_stat(r.parent);
      r.parent.st_known = r.parent.st_fresh = r.parent.st.st_ino != 0;
    }
    const struct stat start_st = r.parent.st;
    auto entry = find_host_entry(r.parent, part, &shared_.index);
    if (!entry || entry->kind != EntryKind::directory || !descend(r.parent, *entry))
      throw DosError(dos_code::path_not_found);
    if (i == from) remember_reached(r, from, start_st, entry->link);
  }
  resolve_last(r, writing, want);
  return r;
}

FolderVolume::Resolved FolderVolume::resolve_beside(Resolved& a, const DosPath& path, bool writing, Want want) {
  if (path.empty() || path.size() != a.parts.size() || !std::equal(path.begin(), path.end() - 1, a.parts.begin()) ||
      !a.parent.fd.valid() || root_fd() != a.root_fd)
    return resolve(path, writing, want);
  ++shared_.resolves;
  Resolved r;
  r.parts = path;
  r.root_fd = a.root_fd;
  HostFolder& f = r.parent;
  f.root_fd = a.parent.root_fd;
  f.fd = FolderFd::lent(a.parent.fd.share());
  f.st = a.parent.st;
  f.st_known = a.parent.st_known;
  f.st_fresh = a.parent.st_fresh;
  f.names = a.parent.names;
  f.rel = a.parent.rel;
  f.chain = a.parent.chain;
  f.first_link = a.parent.first_link;
  resolve_last(r, writing, want);
  return r;
}

// The last part of r's path in r.parent: its host name, and what it is.
void FolderVolume::resolve_last(Resolved& r, bool writing, Want want) {
  const std::string& last = r.parts.back();
  const bool wild = has_wildcards(last);
  const bool valid = wild || is_valid_83(last);  // a pattern is checked as it is matched
  const bool new_name = want == Want::new_name || want == Want::unnamed_name;
  if (new_name && (wild || !valid)) throw DosError(dos_code::path_not_found);
  if (!valid) throw DosError(dos_code::file_not_found);
  if (wild && want == Want::pattern) return;  // a search names no host entry: nothing to spell
  r.leaf = host_name_of_dos(last);
  if (!wild && want != Want::pattern) {
    if (want == Want::unnamed_name && !r.parent.st_fresh && free_as_last_seen(r, last)) return;
    if (want == Want::file_to_read) {
      if (auto opened = open_dos_file(r.parent, last, &shared_.index)) {
        r.opened = std::move(opened->fd);
        r.entry = std::move(opened->entry);
        r.leaf = r.entry->name;
        return;
      }
    }
    // The stamp the index is asked with serves the change that may follow, too.
    if (writing && !r.parent.st_fresh && shared_.index.knows(index_key(r.parent))) {
      r.parent.st = fresh_stat(r.parent);
      r.parent.st_known = r.parent.st_fresh = r.parent.st.st_ino != 0;
    }
    r.entry = find_host_entry(r.parent, last, &shared_.index);
  }
  if (r.entry) r.leaf = r.entry->name;
}

// Whether the folder's index calls name free as the folder stood just after the PC's
// own last change there, a moment ago (a copy making file after file); r.parent.st is
// then that stamp, which whoever changes the folder next compares with the folder's
// own first.
bool FolderVolume::free_as_last_seen(Resolved& r, const std::string& name) {
  const std::string key = index_key(r.parent);
  const std::optional<struct stat> seen = shared_.index.own_last_change(key);
  if (!seen) return false;
  if (shared_.index.recall(key, name, [&] { return *seen; }).answer != FolderIndex::Answer::absent) return false;
  r.parent.st = *seen;
  r.parent.st_known = true;
  r.parent.st_fresh = false;
  return true;
}

namespace {

constexpr int64_t stamp_window_ns = 2'000'000'000;  // as the folder index's: the longest clock tick

int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool same_stamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// Steps r.parent into the folder reached last when the path leads there and the start
// folder is unchanged since (by the rule of the folder index: its stamp taken well
// after its last change, or still within the clock's tick window of it).
bool FolderVolume::reach_known(Resolved& r, std::size_t from) {
  Reached& m = reached_;
  if (!m.fd || m.parts.size() != from + 1 || r.parts.size() < from + 2 || r.parent.chain.empty() ||
      r.parent.chain.back() != m.start || !std::equal(m.parts.begin(), m.parts.end(), r.parts.begin()))
    return false;
  if (!r.parent.st_fresh) {
    r.parent.st = fresh_stat(r.parent);
    r.parent.st_known = r.parent.st_fresh = r.parent.st.st_ino != 0;
  }
  const struct stat now_st = r.parent.st;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!same_stamp(now_st, m.start_st) || (!m.settled && ns_of(now) - ns_of(now_st.st_mtim) > stamp_window_ns) ||
      std::find(r.parent.chain.begin(), r.parent.chain.end(), m.id) != r.parent.chain.end()) {
    reached_ = Reached{};
    return false;
  }
  if (m.link && r.parent.physical()) r.parent.first_link = r.parent.names.size();
  r.parent.fd = FolderFd::lent(m.fd);
  r.parent.unread = false;
  r.parent.st_known = r.parent.st_fresh = false;
  r.parent.names.push_back(m.name);
  r.parent.rel = child_rel(r.parent.rel, m.name);
  r.parent.chain.push_back(m.id);
  return true;
}

void FolderVolume::remember_reached(Resolved& r, std::size_t from, const struct stat& start_st, bool link) {
  if (start_st.st_ino == 0 || r.parent.chain.size() < 2) return;
  Reached m;
  m.parts.assign(r.parts.begin(), r.parts.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  m.start = r.parent.chain[r.parent.chain.size() - 2];
  m.start_st = start_st;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  m.settled = ns_of(now) - ns_of(start_st.st_mtim) > stamp_window_ns;
  m.fd = r.parent.fd.share();
  m.name = r.parent.names.back();
  m.id = r.parent.chain.back();
  m.link = link;
  reached_ = std::move(m);
}

// The PC changed a folder: the folder reached last stays known when its start folder
// was what the change began from and the change was not to the reached folder's name.
void FolderVolume::reached_changed(const HostFolder& folder, const std::optional<struct stat>& before,
                                   const std::string& dos_name) {
  Reached& m = reached_;
  if (!m.fd || folder.chain.empty() || folder.chain.back() != m.start) return;
  if (!before || !folder.st_fresh || !same_stamp(*before, m.start_st) || dos_name == m.parts.back()) {
    reached_ = Reached{};
    return;
  }
  m.start_st = folder.st;
  m.settled = false;
}

fs::path FolderVolume::host_path(const Resolved& r) {
  UniqueFd fd(open_beneath(r.root_fd, r.rel(), O_PATH));
  std::string path = fd.valid() ? host_path_of_fd(fd.get()) : "";
  if (!path.empty()) return path;
  return folder_ / fs::path(r.rel());
}

// A change one step from the current folder: into a subfolder the folder's last listing
// found (one open beneath the current folder's descriptor, whose stat serves as the
// entry's), or up to the folder above (a stat of its kept descriptor). False where the
// step is no such one, or the host says something else: the whole lookup decides then.
bool FolderVolume::change_near(const DosPath& path) {
  Current& d = current_;
  if (!d.host_known() || root_fd() < 0) return false;
  const bool up = path.size() + 1 == d.dir.size() && std::equal(path.begin(), path.end(), d.dir.begin());
  const bool down = path.size() == d.dir.size() + 1 && std::equal(d.dir.begin(), d.dir.end(), path.begin());
  if (!up && !down) return false;
  if (up) {
    // The folder above is not looked at now: the first path that starts there checks
    // that no other process removed it (a sibling opened beneath it proves as much).
    d.dir.pop_back();
    d.host.pop_back();
    d.chain.pop_back();
    d.fds.pop_back();
    if (d.listings.size() > d.fds.size()) d.listings.pop_back();
    if (d.first_link != HostFolder::npos && d.first_link >= d.host.size()) d.first_link = HostFolder::npos;
    // The host names joined with "/", less the last (no host name holds a "/").
    const std::size_t slash = d.rel.rfind('/');
    d.rel.resize(slash == std::string::npos ? 0 : slash);
    d.st.reset();
    d.unread = false;
    d.unchecked = true;
    return true;
  }
  const std::string& name = path.back();
  if (has_wildcards(name) || !is_valid_83(name)) return false;
  std::optional<std::string> host;
  if (d.listings.size() == d.fds.size() && d.listings.back().known() && d.listed_changes == shared_.index.own_changes()) {
    const Current::WalkListing& walked = d.listings.back();
    if (walked.rule != FolderListing::Uniform::no) {
      host = FolderListing::host_by_rule(walked.rule, name);
    } else {
      const std::size_t i = walked.listing->find(name);
      if (i == FolderListing::npos) return false;
      host = walked.listing->host(i);
    }
  } else {
    near_key_ = std::to_string(root_fd());  // index_key of the current folder, in room kept
    if (!d.rel.empty()) near_key_.append("/").append(d.rel);
    host = shared_.index.host_name(near_key_, name);
  }
  if (!host) return false;
  const int here = d.fds.back()->get();
  // No link is followed: a link found there is the whole lookup's to judge.
  bool readable = true;
  UniqueFd next(::openat(here, host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next.valid() && errno == EACCES) {
    readable = false;
    next = UniqueFd(::openat(here, host->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!next.valid()) return false;
  // The search that found the folder took its stat by name a moment ago; the open
  // (beneath this folder, no link followed, a folder alone) reached that name again.
  struct stat st{};
  const std::optional<struct stat> listed = listed_stat(d.chain.back(), *host);
  if (listed) st = *listed;
  else if (::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (std::find(d.chain.begin(), d.chain.end(), file_id(st)) != d.chain.end()) return false;
  d.dir.push_back(name);
  d.host.push_back(*host);
  d.chain.push_back(file_id(st));
  if (d.listings.size() == d.fds.size()) d.listings.emplace_back();
  else d.listings.clear();
  d.fds.push_back(std::make_shared<const UniqueFd>(std::move(next)));
  if (!d.rel.empty()) d.rel += '/';
  d.rel += *host;
  // A stat from the listing may be older than the folder's last change (its links
  // then count subfolders that have gone or not yet come): it is not the folder's own.
  if (listed) d.st.reset();
  else d.st = st;
  d.unread = readable;
  d.unchecked = false;
  return true;
}

std::optional<struct stat> FolderVolume::listed_stat(const FileId& parent, const std::string& host) {
  auto& listed = listed_folders_;
  const std::size_t looked = std::min(listed.size(), listed_looked);
  for (std::size_t k = 0; k < looked; ++k) {
    const auto it = listed.end() - static_cast<std::ptrdiff_t>(k) - 1;
    if (it->parent != parent || it->host != host) continue;
    const struct stat st = it->st;
    listed.erase(it);
    return st;
  }
  return std::nullopt;
}

void FolderVolume::change_directory(const DosPath& path) {
  ++shared_.resolves;  // a relative name given before the change names another place after it
  if (change_near(path)) return;
  Resolved r = resolve(path, false, Want::directory);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  Current& d = current_;
  std::vector<std::string> host = std::move(r.parent.names);
  std::vector<FileId> chain = std::move(r.parent.chain);
  std::size_t first_link = r.parent.first_link;
  std::optional<struct stat> st;
  if (!r.leaf.empty()) {  // else the folder is r.parent itself
    if (r.entry->link && r.parent.physical()) first_link = host.size();
    host.push_back(r.leaf);
    chain.push_back(file_id(r.entry->st));
    st = r.entry->st;
  } else if (r.parent.st_known) {
    st = r.parent.st;
  }
  // The descriptors of the folders the old and the new directory share stay; the
  // others are opened a step at a time, each beneath the one above it (from the root
  // where a link is on the way, which the kernel follows beneath the root).
  std::vector<SharedFd> fds;
  const bool had = d.fds.size() == d.chain.size() && !d.chain.empty() && d.host.size() + 1 == d.chain.size() &&
                   d.chain[0] == chain[0];
  if (had) {
    std::size_t keep = 1;
    while (keep < chain.size() && keep < d.chain.size() && d.chain[keep] == chain[keep] && d.host[keep - 1] == host[keep - 1])
      ++keep;
    for (std::size_t i = 0; i < keep; ++i) fds.push_back(std::move(d.fds[i]));
  } else {
    fds.push_back(std::make_shared<const UniqueFd>(open_folder(r.root_fd, "")));
  }
  bool opened = fds[0]->valid();
  for (std::size_t i = fds.size(); opened && i < chain.size(); ++i) {
    const bool through_link = first_link != HostFolder::npos && i - 1 >= first_link;
    UniqueFd next;
    if (through_link) {
      next = open_folder(r.root_fd, joined(std::vector<std::string>(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(i))));
    } else {
      const char* name = host[i - 1].c_str();
      next = UniqueFd(::openat(fds.back()->get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid() && errno == EACCES)
        next = UniqueFd(::openat(fds.back()->get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat now{};
    opened = next.valid() && ::fstat(next.get(), &now) == 0 && file_id(now) == chain[i];
    if (i + 1 == chain.size() && opened) st = now;
    fds.push_back(std::make_shared<const UniqueFd>(std::move(next)));
  }
  d = Current{};
  d.dir.assign(r.parts.begin(), r.parts.end());
  if (!opened) return;  // looked up by path from the root next time
  d.rel = joined(host);
  d.host = std::move(host);
  d.chain = std::move(chain);
  d.first_link = first_link;
  d.fds = std::move(fds);
  d.st = st;
}

void FolderVolume::folder_moved(const FileId& folder) {
  for (FolderVolume* v : shared_.volumes) v->moved(folder);
}

void FolderVolume::moved(const FileId& folder) {
  if (reached_.id == folder || reached_.start == folder) reached_ = Reached{};
  if (std::find(current_.chain.begin(), current_.chain.end(), folder) != current_.chain.end()) current_.forget_host();
}

std::optional<struct stat> FolderVolume::before_change(const HostFolder& folder) const {
  const bool reached_from_here = reached_.fd && !folder.chain.empty() && folder.chain.back() == reached_.start;
  if (!shared_.index.knows(index_key(folder)) && !reached_from_here) return std::nullopt;
  const struct stat st = fresh_stat(folder);
  if (st.st_ino == 0) return std::nullopt;
  return st;
}

std::optional<struct stat> FolderVolume::entry_made(HostFolder& folder, const std::optional<struct stat>& before,
                                                    const std::string& dos_name, const std::string& host_name) {
  if (!before) return std::nullopt;
  const bool known = after_change(folder);
  reached_changed(folder, before, dos_name);
  if (!known) return std::nullopt;
  shared_.index.entry_made(index_key(folder), *before, folder.st, dos_name, host_name);
  return folder.st;
}

std::optional<struct stat> FolderVolume::entry_gone(HostFolder& folder, const std::optional<struct stat>& before,
                                                    const std::string& dos_name) {
  if (!before) return std::nullopt;
  const bool known = after_change(folder);
  reached_changed(folder, before, dos_name);
  if (!known) return std::nullopt;
  shared_.index.entry_gone(index_key(folder), *before, folder.st, dos_name);
  return folder.st;
}

// The folder's stat after the PC changed it, kept as the folder's own.
bool FolderVolume::after_change(HostFolder& folder) {
  folder.st_fresh = folder.st_known = ::fstat(folder.fd.get(), &folder.st) == 0;
  if (!folder.st_fresh) shared_.index.forget(index_key(folder));
  return folder.st_fresh;
}

void FolderVolume::make_directory(const DosPath& path) {
  if (path.empty()) throw DosError(dos_code::access_denied);
  Resolved r = resolve(path, true, Want::new_name);
  if (r.exists()) throw DosError(dos_code::access_denied);
  const auto before = before_change(r.parent);
  timespec made_at{};
  clock_gettime(CLOCK_REALTIME, &made_at);
  if (::mkdirat(r.parent.fd.get(), r.leaf.c_str(), 0777) != 0) {
    if (errno == EEXIST) shared_.index.forget(index_key(r.parent));  // another process made it meanwhile
    throw_errno(errno, dos_code::path_not_found);
  }
  entry_made(r.parent, before, r.parts.back(), r.leaf);
  // The new folder is empty: names looked up in it next (an archive unpacking into it)
  // are free without reading it.
  struct stat made{};
  if (::fstatat(r.parent.fd.get(), r.leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode))
    shared_.index.remember(child_rel(index_key(r.parent), r.leaf), made, {}, made_at);
}

void FolderVolume::remove_directory(const DosPath& path) {
  Resolved r = resolve(path, true);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  if (r.parts.empty()) throw DosError(dos_code::access_denied);
  const auto before = before_change(r.parent);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) throw_errno(errno, dos_code::path_not_found);
  shared_.index.forget_tree(child_rel(index_key(r.parent), r.leaf));
  folder_moved(file_id(r.entry->st));
  entry_gone(r.parent, before, r.parts.back());
}

uint8_t FolderVolume::attributes_of(const struct stat& st) const {
  const bool dir = S_ISDIR(st.st_mode);
  auto it = shared_.extra_attrs.find(file_id(st));
  uint8_t attr = it != shared_.extra_attrs.end() ? it->second : (dir ? 0 : file_attr::archive);
  if (dir) return static_cast<uint8_t>(attr | file_attr::directory);
  // A file's read-only flag is its host write permission.
  attr = static_cast<uint8_t>(attr & ~file_attr::read_only);
  if ((st.st_mode & S_IWUSR) == 0) attr |= file_attr::read_only;
  return attr;
}

namespace {

FindEntry found_entry(std::string dos, const HostEntry& e, uint8_t attr, std::string_view zone) {
  const bool dir = e.kind == EntryKind::directory;
  const uint32_t size = dir ? 0 : static_cast<uint32_t>(std::min<off_t>(e.st.st_size, 0xFFFFFFFF));
  return {std::move(dos), attr, size, dos_stamp_in_zone(e.st.st_mtime, zone)};
}

constexpr uint8_t special_attrs = file_attr::hidden | file_attr::system | file_attr::directory;

}  // namespace

// A search through a listed host folder: one entry per DOS name, the first of its host
// names that is a DOS entry, looked at when find_next comes to it.
class FolderVolume::FolderSearch : public FindSource {
 public:
  FolderSearch(const FolderVolume& volume, HostFolder folder, std::shared_ptr<const FolderListing> listing,
               uint8_t wanted_special, std::string zone, bool folders_only)
      : volume_(volume), folder_(std::move(folder)), listing_(std::move(listing)), wanted_special_(wanted_special),
        zone_(std::move(zone)), folders_only_(folders_only) {}

  bool next(FindEntry& entry) override {
    while (at_ < listing_->size()) {
      const std::size_t i = at_++;
      const std::string_view name = listing_->dos(i);
      if (!last_.empty() && last_ == name) continue;
      if (folders_only_ && listing_->file(i)) {
        last_ = name;  // a DOS entry, which a folder of the same DOS name stays behind
        continue;
      }
      if (folders_only_ && listing_->directory(i) && volume_.shared_.extra_attrs.empty()) {
        // The host's listing says it is a folder, and no entry has attributes of its
        // own: a walk needs no more. A bind mount of a folder on the way (a loop) is
        // found out when the folder is entered.
        last_ = name;
        if ((file_attr::directory & ~wanted_special_) != 0) continue;
        entry = FindEntry{std::string(name), file_attr::directory, 0, {}};
        return true;
      }
      auto e = listed_entry(folder_, *listing_, i);
      if (!e) continue;
      last_ = name;
      // A folder reached through a link is listed under its own name only (see find).
      if (e->link && e->kind == EntryKind::directory) continue;
      const uint8_t attr = volume_.attributes_of(e->st);
      if ((attr & special_attrs & ~wanted_special_) != 0) continue;
      if (e->kind == EntryKind::directory && !folder_.chain.empty()) {
        auto& listed = volume_.listed_folders_;
        if (listed.size() == listed_kept) listed.pop_front();
        listed.push_back({folder_.chain.back(), e->name, e->st});
      }
      entry = found_entry(std::string(name), *e, attr, zone_);
      return true;
    }
    return false;
  }

 private:
  const FolderVolume& volume_;
  HostFolder folder_;
  std::shared_ptr<const FolderListing> listing_;
  uint8_t wanted_special_;
  std::string zone_;
  bool folders_only_;
  std::size_t at_ = 0;
  std::string_view last_;  // the DOS name handed on last, in the listing
};

void FolderVolume::find(const DosPath& pattern, uint8_t attr_mask, FindState& state) {
  Resolved r = resolve(pattern, false, Want::pattern);
  const std::string& name_pattern = pattern.back();
  const bool subdirectory = pattern.size() > 1;
  const uint8_t wanted_special = attr_mask & special_attrs;
  auto admit = [&](uint8_t attr) { return (attr & special_attrs & ~wanted_special) == 0; };
  // A walk reads no stamps: the zone is not asked for, nor the folder's own stamp.
  const std::string_view zone = state.folders_only ? std::string_view() : asked_zone();
  if (subdirectory && (attr_mask & file_attr::directory) && matches_pattern(".", name_pattern)) {
    const DosStamp stamp = state.folders_only ? DosStamp{} : dos_stamp_in_zone(folder_stat(r.parent).st_mtime, zone);
    state.entries.reserve(2);
    for (const char* dot : {".", ".."}) state.entries.push_back({dot, file_attr::directory, 0, stamp});
  }
  if (!has_wildcards(name_pattern)) {
    // A name without wildcards is looked up as any other name, and its one entry handed
    // on without a search to keep.
    auto e = find_host_entry(r.parent, name_pattern, &shared_.index);
    // A folder reached through a link is listed under its own name only, so that every
    // folder appears once and a walk of the tree visits each once; its link still
    // leads there by name.
    const uint8_t attr = e ? attributes_of(e->st) : 0;
    if (!e || (e->link && e->kind == EntryKind::directory) || !admit(attr)) return;
    FindEntry found = found_entry(name_pattern, *e, attr, zone);
    if (state.entries.empty() && e->kind == EntryKind::file) {
      r.leaf = e->name;
      r.entry = std::move(e);
      FoundFile memo;
      memo.path = pattern;
      memo.resolves = shared_.resolves;
      memo.at = std::move(r);
      found_file_ = std::move(memo);
      found_file_->at.parts = found_file_->path;
    }
    state.entries.push_back(std::move(found));
    return;
  }
  // One pass over the folder's names, in DOS name order; each entry is looked at as
  // find_next comes to it. A listing of every name is remembered, so that entering
  // what it found reads nothing again.
  const bool every_name = name_pattern == "*.*";
  // A walk that just entered a folder counts its subfolders in its links: with none
  // (most folders of a tree are such leaves) its names are not read at all, else the
  // reading may stop once that many are listed.
  const bool counted = state.folders_only && r.parent.unread && r.parent.st_known && r.parent.st.st_nlink >= 2 &&
                       counts_subfolders(r.parent.st.st_dev);
  if (counted && r.parent.st.st_nlink == 2) return;
  // A walk's listing of the current folder is held by the current directory itself.
  Current& d = current_;
  const bool walk_here = state.folders_only && every_name && d.host_known() && d.fds.back()->get() == r.parent.fd.get();
  const std::size_t folders_held = counted && walk_here ? r.parent.st.st_nlink - 2 : 0;
  timespec listed_at{};
  struct stat folder{};
  if (every_name && !walk_here) {
    folder = folder_stat(r.parent);
    clock_gettime(CLOCK_REALTIME, &listed_at);
  }
  auto listing = std::make_shared<const FolderListing>(list_names(
      r.parent, [&](const std::string& dos) { return every_name || matches_pattern(dos, name_pattern); },
      folders_held));
  if (walk_here) {
    d.listings.resize(d.fds.size());
    const FolderListing::Uniform rule = listing->uniform();
    d.listings.back() = rule == FolderListing::Uniform::no ? Current::WalkListing{listing, rule} : Current::WalkListing{{}, rule};
    d.listed_changes = shared_.index.own_changes();
    // An index taken before may hold a spelling that no longer counts (a twin that
    // sorts first came since): this listing is the folder's newer word.
    if (!shared_.index.empty()) shared_.index.forget(index_key(r.parent));
  } else if (every_name && folder.st_ino != 0) {
    // A folder without a DOS name in it is not remembered: an index of nothing saves
    // no lookup a stat would not.
    if (listing->empty()) shared_.index.forget(index_key(r.parent));
    else shared_.index.remember_listing(index_key(r.parent), folder, listing, listed_at);
  }
  if (!listing->empty())
    state.source = std::make_shared<FolderSearch>(*this, std::move(r.parent), std::move(listing), wanted_special,
                                                  std::string(zone), state.folders_only);
}

bool FolderVolume::counts_subfolders(dev_t dev) {
  if (!subfolder_count_) {
    constexpr unsigned long ext = 0xEF53, xfs = 0x58465342, tmpfs = 0x01021994;  // f_type
    struct statfs fs{};
    struct stat st{};
    const int fd = root_fd();
    const bool asked = fd >= 0 && ::fstatfs(fd, &fs) == 0 && ::fstat(fd, &st) == 0;
    const auto type = asked ? static_cast<unsigned long>(fs.f_type) : 0;
    subfolder_count_ = SubfolderCount{type == ext || type == xfs || type == tmpfs, st.st_dev};
  }
  return subfolder_count_->counted && subfolder_count_->dev == dev;
}

std::vector<FindEntry> FolderVolume::list(const DosPath& directory, const std::string& pattern) {
  FindState state;
  DosPath whole = directory;
  whole.push_back(pattern);
  find(whole, special_attrs, state);
  std::vector<FindEntry> out = std::move(state.entries);
  for (FindEntry e; state.source && state.source->next(e);) out.push_back(std::move(e));
  return out;
}

std::optional<FindEntry> FolderVolume::lookup(const DosPath& path) {
  Resolved r = resolve(path, false);
  if (!r.exists()) return std::nullopt;
  const std::string name = path.empty() ? "" : path.back();
  return found_entry(name, *r.entry, attributes_of(r.entry->st), asked_zone());
}

std::optional<uint64_t> FolderVolume::entry_offset(const DosPath& path) {
  (void)path;
  return std::nullopt;
}

}  // namespace platform::pc
