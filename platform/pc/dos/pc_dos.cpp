#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/host_fs.h"

namespace platform::pc {
namespace fs = std::filesystem;


PcDos::PcDos(DriveTable& drives, const MachineProfile& profile, CriticalRaiser raise_critical, Video& video,
             ProgramRunner& runner, std::optional<uint8_t> builtin_drive)
    : drives_(drives),
      raise_critical_(std::move(raise_critical)),
      video_(video),
      runner_(runner),
      builtin_drive_(builtin_drive),
      memory_(static_cast<uint16_t>(dos_reserved_paragraphs - 1),
              static_cast<uint16_t>(std::min<uint32_t>(profile.conventional_memory_kb * 64, 0xA000))) {
  // What a PC killed by kill -9 left on its way is removed before any program looks.
  MadeFiles::remove_left_by_killed();
  // The program the PC starts owns all memory, as DOS gives it to the shell.
  current_psp_ = memory_.allocate(memory_.largest_free(), static_cast<uint16_t>(dos_reserved_paragraphs));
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
  for (auto& f : files_)
    if (f && f->fd >= 0) ::close(f->fd);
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

std::size_t directory_chars(const std::vector<std::string>& parts, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < count; ++i) chars += parts[i].size() + (i ? 1 : 0);
  return chars;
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
// is how many parts it covers. Its descriptor is lent by the drive, which keeps the
// folders of its current directory open: no lookup is made again for them.
HostFolder PcDos::start_folder(Drive& d, int root_fd, const std::vector<std::string>& parts, std::size_t& from,
                               bool whole, bool writing) {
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
  if (d.current_dir.empty() && d.current_fds.empty()) {
    // At the root: its readable descriptor is kept from the first call on.
    d.forget_current_host();
    UniqueFd root = open_folder(root_fd, "");
    struct stat st{};
    if (!root.valid() || ::fstat(root.get(), &st) != 0) throw DosError(dos_code::path_not_found);
    d.current_chain = {file_id(st)};
    d.current_fds.push_back(std::make_shared<const UniqueFd>(std::move(root)));
  }
  const bool host_known = d.current_host.size() == d.current_dir.size() &&
                          d.current_chain.size() == d.current_dir.size() + 1 &&
                          d.current_fds.size() == d.current_chain.size();
  if (host_known) {
    const std::size_t most = whole ? parts.size() : parts.size() - std::min<std::size_t>(parts.size(), 1);
    std::size_t common = 0;
    while (common < d.current_dir.size() && common < most && d.current_dir[common] == parts[common]) ++common;
    if (writing && common > 0 && !beneath_root(d.current_fds[common]->get(), common, d.current_chain[0])) {
      // Another process moved the folder out of the drive: nothing is written there,
      // and the path is looked up from the root again.
      d.forget_current_host();
      return from_root();
    }
    // Changing to the current folder or one above it: a folder another process removed
    // meanwhile is looked for by its path again (a new one may stand there).
    if (whole && common == parts.size() &&
        (::fstat(d.current_fds[common]->get(), &f.st) != 0 || f.st.st_nlink == 0)) {
      d.forget_current_host();
      return from_root();
    }
    f.names.assign(d.current_host.begin(), d.current_host.begin() + static_cast<std::ptrdiff_t>(common));
    f.rel = common == d.current_host.size() ? d.current_rel : joined(f.names);
    f.chain.assign(d.current_chain.begin(), d.current_chain.begin() + static_cast<std::ptrdiff_t>(common) + 1);
    if (d.current_first_link < common) f.first_link = d.current_first_link;
    f.fd = FolderFd::lent(d.current_fds[common]);
    // A current folder just opened has not been read: its first listing needs no rewind.
    if (common == d.current_dir.size()) f.unread = std::exchange(d.current_unread, false);
    from = common;
    f.st_known = f.st_fresh = whole && common == parts.size();  // taken just above
    if (!f.st_known && common == d.current_dir.size() && d.current_stat) {
      f.st = *d.current_stat;
      f.st_known = true;
    }
    return f;
  }
  return from_root();
}

namespace {

// Whether rest names one entry of the current directory in upper case ("\\A\\B\\*.*"
// or "*.*" with A\B current, as a walk asks): its parts are then the current directory's
// and that name, with nothing to fold or split. The name, when it does.
std::optional<std::string_view> name_below(const std::vector<std::string>& current, std::string_view rest) {
  std::size_t at = 0;
  if (!rest.empty() && rest[0] == '\\') {
    at = 1;
    for (const auto& part : current) {
      if (rest.compare(at, part.size(), part) != 0 || at + part.size() >= rest.size() || rest[at + part.size()] != '\\')
        return std::nullopt;
      at += part.size() + 1;
    }
  }
  const std::string_view name = rest.substr(at);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name)
    if (c == '\\' || c == '/' || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  return name;
}

}  // namespace

// The drive and the DOS names of a path, below the drive's root.
Drive& PcDos::parse_path(const std::string& path, bool writing, Resolved& r) {
  Drive& d = drive_of(path, r.drive);
  const bool lettered = path.size() >= 2 && path[1] == ':';
  check_media(r.drive, writing);
  if (auto name = name_below(d.current_dir, std::string_view(path).substr(lettered ? 2 : 0))) {
    r.parts.reserve(d.current_dir.size() + 1);
    r.parts = d.current_dir;
    r.parts.emplace_back(*name);
    if (directory_chars(r.parts, r.parts.size() - 1) > max_directory_chars) throw DosError(dos_code::path_not_found);
    r.root_fd = d.root_fd();
    if (r.root_fd < 0) throw DosError(dos_code::path_not_found);
    return d;
  }
  std::string rest = lettered ? path.substr(2) : path;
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
  return d;
}

PcDos::Resolved PcDos::resolve(const std::string& path, bool writing, Want want) {
  ++resolves_;
  found_file_.reset();  // its folder's descriptor is not kept open past the next path
  Resolved r;
  Drive& d = parse_path(path, writing, r);
  std::size_t from = 0;
  r.parent = start_folder(d, r.root_fd, r.parts, from, want == Want::directory, writing);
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
    auto entry = find_host_entry(r.parent, part, &folder_index_);
    if (!entry || entry->kind != EntryKind::directory || !descend(r.parent, *entry))
      throw DosError(dos_code::path_not_found);
    if (i == from) remember_reached(r, from, start_st, entry->link);
  }
  resolve_last(r, writing, want);
  return r;
}

PcDos::Resolved PcDos::resolve_beside(Resolved& a, const std::string& path, bool writing, Want want) {
  ++resolves_;
  Resolved r;
  parse_path(path, writing, r);
  if (r.drive != a.drive || r.root_fd != a.root_fd || r.parts.empty() || r.parts.size() != a.parts.size() ||
      !std::equal(r.parts.begin(), r.parts.end() - 1, a.parts.begin()) || !a.parent.fd.valid())
    return resolve(path, writing, want);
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
void PcDos::resolve_last(Resolved& r, bool writing, Want want) {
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
    // The stamp the index is asked with serves the change that may follow, too.
    if (writing && !r.parent.st_fresh && folder_index_.knows(index_key(r.parent))) {
      r.parent.st = fresh_stat(r.parent);
      r.parent.st_known = r.parent.st_fresh = r.parent.st.st_ino != 0;
    }
    r.entry = find_host_entry(r.parent, last, &folder_index_);
  }
  if (r.entry) r.leaf = r.entry->name;
}

// Whether the folder's index calls name free as the folder stood just after the PC's
// own last change there, a moment ago (a copy making file after file); r.parent.st is
// then that stamp, which whoever changes the folder next compares with the folder's
// own first.
bool PcDos::free_as_last_seen(Resolved& r, const std::string& name) {
  const std::string key = index_key(r.parent);
  const std::optional<struct stat> seen = folder_index_.own_last_change(key);
  if (!seen) return false;
  if (folder_index_.recall(key, name, [&] { return *seen; }).answer != FolderIndex::Answer::absent) return false;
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
bool PcDos::reach_known(Resolved& r, std::size_t from) {
  Reached& m = reached_;
  if (m.drive != r.drive || !m.fd || m.parts.size() != from + 1 || r.parts.size() < from + 2 ||
      r.parent.chain.empty() || r.parent.chain.back() != m.start ||
      !std::equal(m.parts.begin(), m.parts.end(), r.parts.begin()))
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

void PcDos::remember_reached(Resolved& r, std::size_t from, const struct stat& start_st, bool link) {
  if (start_st.st_ino == 0 || r.parent.chain.size() < 2) return;
  Reached m;
  m.drive = r.drive;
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
void PcDos::reached_changed(const HostFolder& folder, const std::optional<struct stat>& before,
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

fs::path PcDos::host_path(const Resolved& r) {
  UniqueFd fd(open_beneath(r.root_fd, r.rel(), O_PATH));
  std::string path = fd.valid() ? host_path_of_fd(fd.get()) : "";
  if (!path.empty()) return path;
  const fs::path rel = r.rel();
  return drives_.find(r.drive)->medium()->folder / rel;
}

// A change one step from the current folder: into a subfolder the folder's last listing
// found (one open beneath the current folder's descriptor, whose stat serves as the
// entry's), or up to the folder above (a stat of its kept descriptor). False where the
// step is no such one, or the host says something else: the whole lookup decides then.
bool PcDos::change_near(const std::string& path) {
  const bool up = path == "..";
  if (!up && (path.empty() || path.size() > 12 || path.find_first_of(":\\/") != std::string::npos)) return false;
  Drive* d = drives_.find(current_drive_);
  if (!d || d->current_fds.empty() || d->current_host.size() != d->current_dir.size() ||
      d->current_chain.size() != d->current_dir.size() + 1 || d->current_fds.size() != d->current_chain.size())
    return false;
  if (up && d->current_dir.empty()) return false;
  std::string name;
  if (!up) {
    name = dos_upper(path);
    if (name == "." || has_wildcards(name) || !is_valid_83(name) ||
        directory_chars(d->current_dir, d->current_dir.size()) + 1 + name.size() > max_directory_chars)
      return false;
  }
  check_media(current_drive_, false);
  if (d->current_fds.empty() || d->root_fd() < 0) return false;  // a critical error's handler may change the drive
  if (up) {
    // A folder another process removed meanwhile is looked for by its path again.
    struct stat st{};
    const std::size_t above = d->current_fds.size() - 2;
    if (::fstat(d->current_fds[above]->get(), &st) != 0 || st.st_nlink == 0) return false;
    d->current_dir.pop_back();
    d->current_host.pop_back();
    d->current_chain.pop_back();
    d->current_fds.pop_back();
    if (d->current_first_link != HostFolder::npos && d->current_first_link >= d->current_host.size())
      d->current_first_link = HostFolder::npos;
    // The host names joined with "/", less the last (no host name holds a "/").
    const std::size_t slash = d->current_rel.rfind('/');
    d->current_rel.resize(slash == std::string::npos ? 0 : slash);
    d->current_stat = st;
    d->current_unread = false;
    return true;
  }
  near_key_ = std::to_string(d->root_fd());  // index_key of the current folder, in room kept
  if (!d->current_rel.empty()) near_key_.append("/").append(d->current_rel);
  const auto host = folder_index_.host_name(near_key_, name);
  if (!host) return false;
  const int here = d->current_fds.back()->get();
  // No link is followed: a link found there is the whole lookup's to judge.
  bool readable = true;
  UniqueFd next(::openat(here, host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next.valid() && errno == EACCES) {
    readable = false;
    next = UniqueFd(::openat(here, host->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat st{};
  if (!next.valid() || ::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (std::find(d->current_chain.begin(), d->current_chain.end(), file_id(st)) != d->current_chain.end()) return false;
  d->current_dir.push_back(std::move(name));
  d->current_host.push_back(*host);
  d->current_chain.push_back(file_id(st));
  d->current_fds.push_back(std::make_shared<const UniqueFd>(std::move(next)));
  if (!d->current_rel.empty()) d->current_rel += '/';
  d->current_rel += *host;
  d->current_stat = st;
  d->current_unread = readable;
  return true;
}

void PcDos::change_directory(const std::string& path) {
  ++resolves_;  // a relative name given before the change names another place after it
  if (on_image(path)) return image_change_directory(path);
  if (change_near(path)) return;
  Resolved r = resolve(path, false, Want::directory);
  if (directory_chars(r.parts, r.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  Drive* d = drives_.find(r.drive);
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
  const bool had = d->current_fds.size() == d->current_chain.size() && !d->current_chain.empty() &&
                   d->current_host.size() + 1 == d->current_chain.size() && d->current_chain[0] == chain[0];
  if (had) {
    std::size_t keep = 1;
    while (keep < chain.size() && keep < d->current_chain.size() && d->current_chain[keep] == chain[keep] &&
           d->current_host[keep - 1] == host[keep - 1])
      ++keep;
    for (std::size_t i = 0; i < keep; ++i) fds.push_back(std::move(d->current_fds[i]));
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
  d->forget_current_host();
  d->current_dir = std::move(r.parts);
  if (!opened) return;  // looked up by path from the root next time
  d->current_rel = joined(host);
  d->current_host = std::move(host);
  d->current_chain = std::move(chain);
  d->current_first_link = first_link;
  d->current_fds = std::move(fds);
  d->current_stat = st;
}

// The PC itself moved or removed a folder: a drive whose current directory lay in it
// looks its path up from the root again.
void PcDos::folder_moved(const FileId& folder) {
  if (reached_.id == folder || reached_.start == folder) reached_ = Reached{};
  for (uint8_t i = 0; i < 26; ++i)
    if (Drive* d = drives_.find(i))
      if (std::find(d->current_chain.begin(), d->current_chain.end(), folder) != d->current_chain.end())
        d->forget_current_host();
}

std::optional<struct stat> PcDos::before_change(const HostFolder& folder) const {
  const bool reached_from_here = reached_.fd && !folder.chain.empty() && folder.chain.back() == reached_.start;
  if (!folder_index_.knows(index_key(folder)) && !reached_from_here) return std::nullopt;
  const struct stat st = fresh_stat(folder);
  if (st.st_ino == 0) return std::nullopt;
  return st;
}

std::optional<struct stat> PcDos::entry_made(HostFolder& folder, const std::optional<struct stat>& before,
                                             const std::string& dos_name, const std::string& host_name) {
  if (!before) return std::nullopt;
  const bool known = after_change(folder);
  reached_changed(folder, before, dos_name);
  if (!known) return std::nullopt;
  folder_index_.entry_made(index_key(folder), *before, folder.st, dos_name, host_name);
  return folder.st;
}

std::optional<struct stat> PcDos::entry_gone(HostFolder& folder, const std::optional<struct stat>& before,
                                             const std::string& dos_name) {
  if (!before) return std::nullopt;
  const bool known = after_change(folder);
  reached_changed(folder, before, dos_name);
  if (!known) return std::nullopt;
  folder_index_.entry_gone(index_key(folder), *before, folder.st, dos_name);
  return folder.st;
}

// The folder's stat after the PC changed it, kept as the folder's own.
bool PcDos::after_change(HostFolder& folder) {
  folder.st_fresh = folder.st_known = ::fstat(folder.fd.get(), &folder.st) == 0;
  if (!folder.st_fresh) folder_index_.forget(index_key(folder));
  return folder.st_fresh;
}

void PcDos::make_directory(const std::string& path) {
  if (on_image(path)) return image_make_directory(path);
  Resolved r = resolve(path, true, Want::new_name);
  if (directory_chars(r.parts, r.parts.size()) > max_directory_chars) throw DosError(dos_code::path_not_found);
  if (r.parts.empty() || r.exists()) throw DosError(dos_code::access_denied);
  const auto before = before_change(r.parent);
  timespec made_at{};
  clock_gettime(CLOCK_REALTIME, &made_at);
  if (::mkdirat(r.parent.fd.get(), r.leaf.c_str(), 0777) != 0) {
    if (errno == EEXIST) folder_index_.forget(index_key(r.parent));  // another process made it meanwhile
    throw_errno(errno, dos_code::path_not_found);
  }
  entry_made(r.parent, before, r.parts.back(), r.leaf);
  // The new folder is empty: names looked up in it next (an archive unpacking into it)
  // are free without reading it.
  struct stat made{};
  if (::fstatat(r.parent.fd.get(), r.leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode))
    folder_index_.remember(child_rel(index_key(r.parent), r.leaf), made, {}, made_at);
}

void PcDos::remove_directory(const std::string& path) {
  if (on_image(path)) return image_remove_directory(path);
  Resolved r = resolve(path, true);
  if (!r.is_directory()) throw DosError(dos_code::path_not_found);
  if (r.parts.empty()) throw DosError(dos_code::access_denied);
  if (r.parts == drives_.find(r.drive)->current_dir) throw DosError(dos_code::remove_current_dir);
  const auto before = before_change(r.parent);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) throw_errno(errno, dos_code::path_not_found);
  folder_index_.forget_tree(child_rel(index_key(r.parent), r.leaf));
  folder_moved(file_id(r.entry->st));
  entry_gone(r.parent, before, r.parts.back());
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

namespace {

FindEntry found_entry(std::string dos, const HostEntry& e, uint8_t attr, std::string_view zone) {
  const bool dir = e.kind == EntryKind::directory;
  const uint32_t size = dir ? 0 : static_cast<uint32_t>(std::min<off_t>(e.st.st_size, 0xFFFFFFFF));
  return {std::move(dos), attr, size, dos_stamp_in_zone(e.st.st_mtime, zone)};
}

// Once the entries found are handed on, the next one from the search's source.
void find_ahead(FindState& state) {
  if (state.next < state.entries.size() || !state.source) return;
  state.entries.clear();
  state.next = 0;
  FindEntry e;
  if (state.source->next(e)) state.entries.push_back(std::move(e));
  else state.source.reset();
}

}  // namespace

// A search through a listed host folder: one entry per DOS name, the first of its host
// names that is a DOS entry, looked at when find_next comes to it.
class PcDos::FolderSearch : public FindSource {
 public:
  FolderSearch(const PcDos& dos, HostFolder folder, std::shared_ptr<const FolderListing> listing,
               uint8_t wanted_special, std::string zone)
      : dos_(dos), folder_(std::move(folder)), listing_(std::move(listing)), wanted_special_(wanted_special),
        zone_(std::move(zone)) {}

  bool next(FindEntry& entry) override {
    while (at_ < listing_->size()) {
      const std::size_t i = at_++;
      const std::string_view name = listing_->dos(i);
      if (!last_.empty() && last_ == name) continue;
      auto e = listed_entry(folder_, *listing_, i);
      if (!e) continue;
      last_ = name;
      // A folder reached through a link is listed under its own name only (see find_first).
      if (e->link && e->kind == EntryKind::directory) continue;
      const uint8_t attr = dos_.attributes_of(e->st);
      if ((attr & (file_attr::hidden | file_attr::system | file_attr::directory) & ~wanted_special_) != 0) continue;
      entry = found_entry(std::string(name), *e, attr, zone_);
      return true;
    }
    return false;
  }

 private:
  const PcDos& dos_;
  HostFolder folder_;
  std::shared_ptr<const FolderListing> listing_;
  uint8_t wanted_special_;
  std::string zone_;
  std::size_t at_ = 0;
  std::string_view last_;  // the DOS name handed on last, in the listing
};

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
  const std::string_view zone = asked_zone();
  if (subdirectory && (attr_mask & file_attr::directory) && matches_pattern(".", name_pattern)) {
    const DosStamp stamp = dos_stamp_in_zone(folder_stat(r.parent).st_mtime, zone);
    state.entries.reserve(2);
    for (const char* dot : {".", ".."}) state.entries.push_back({dot, file_attr::directory, 0, stamp});
  }
  if (!has_wildcards(name_pattern)) {
    // A name without wildcards is looked up as any other name, and its one entry handed
    // on without a search to keep.
    auto e = find_host_entry(r.parent, name_pattern, &folder_index_);
    // A folder reached through a link is listed under its own name only, so that every
    // folder appears once and a walk of the tree visits each once; its link still
    // leads there by name.
    const uint8_t attr = e ? attributes_of(e->st) : 0;
    if (!e || (e->link && e->kind == EntryKind::directory) || !admit(attr)) {
      if (state.entries.empty()) throw DosError(dos_code::no_more_files);
    } else {
      FindEntry found = found_entry(std::string(name_pattern), *e, attr, zone);
      if (state.entries.empty()) {
        if (e->kind == EntryKind::file) {
          r.leaf = e->name;
          r.entry = std::move(e);
          // Assigned whole: clang cannot default-construct a nested struct with member
          // initializers inside the optional of its enclosing class.
          found_file_ = FoundFile{pattern, resolves_, current_drive_, std::move(r)};
        }
        return found;
      }
      state.entries.push_back(std::move(found));
    }
  } else {
    // One pass over the folder's names, in DOS name order; each entry is looked at as
    // find_next comes to it. A listing of every name is remembered, so that entering
    // what it found reads nothing again.
    const bool every_name = name_pattern == "*.*";
    timespec listed_at{};
    struct stat folder{};
    if (every_name) {
      folder = folder_stat(r.parent);
      clock_gettime(CLOCK_REALTIME, &listed_at);
    }
    auto listing = std::make_shared<const FolderListing>(list_names(
        r.parent, [&](const std::string& dos) { return every_name || matches_pattern(dos, name_pattern); }));
    // A folder without a DOS name in it (most folders of a tree) is not remembered: an
    // index of nothing saves no lookup a stat would not, and a walk would remember one
    // at nearly every step.
    if (every_name && folder.st_ino != 0) {
      if (listing->empty()) folder_index_.forget(index_key(r.parent));
      else folder_index_.remember_listing(index_key(r.parent), folder, listing, listed_at);
    }
    if (!listing->empty())
      state.source = std::make_shared<FolderSearch>(*this, std::move(r.parent), std::move(listing), wanted_special,
                                                    std::string(zone));
  }
  find_ahead(state);
  if (state.entries.empty()) throw DosError(dos_code::no_more_files);
  return find_next(state);
}

FindEntry PcDos::find_next(FindState& state) {
  if (state.next >= state.entries.size()) throw DosError(dos_code::no_more_files);
  FindEntry e = state.entries[state.next++];
  find_ahead(state);
  return e;
}

}  // namespace platform::pc
