#include "platform/pc/volume/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/pc/volume/dos_name.h"

namespace platform::pc {

[[noreturn]] void throw_errno(int err, uint16_t not_found) {
  switch (err) {
    case ENOENT: throw DosError(not_found);
    case ENOTDIR: throw DosError(dos_code::path_not_found);
    case EMFILE:
    case ENFILE: throw DosError(dos_code::too_many_open_files);
    default: throw DosError(dos_code::access_denied);  // EXDEV, ELOOP, EEXIST, EACCES ...
  }
}

const struct stat& folder_stat(HostFolder& folder) {
  if (!folder.st_known) {
    if (::fstat(folder.fd.get(), &folder.st) != 0) folder.st = {};
    folder.st_known = true;
    folder.st_fresh = true;
  }
  return folder.st;
}

struct stat fresh_stat(const HostFolder& folder) {
  if (folder.st_known && folder.st_fresh) return folder.st;
  struct stat st{};
  if (::fstat(folder.fd.get(), &st) != 0) st = {};
  return st;
}

std::string child_rel(const std::string& rel, const std::string& name) {
  if (name.empty()) return rel;
  return rel.empty() ? name : rel + "/" + name;
}

namespace {

// A link made of "." and ".." alone leads to the folder itself, to one of the folders
// on the way (when no link is on the way, the host parents are those) or out of the
// drive: never to a DOS entry, which one readlink tells.
bool leads_back(const HostFolder& folder, const std::string& host_name) {
  char buf[256];
  const ssize_t n = ::readlinkat(folder.fd.get(), host_name.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf || buf[0] == '/') return false;
  bool up = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(n); ++i) {
    if (i < static_cast<std::size_t>(n) && buf[i] != '/') continue;
    const std::string_view part(buf + start, i - start);
    if (part == "..") up = true;
    else if (!part.empty() && part != ".") return false;
    start = i + 1;
  }
  return !up || folder.physical();
}

}  // namespace

std::optional<HostEntry> dos_entry(const HostFolder& folder, const std::string& host_name,
                                   const struct stat* lstat_known, bool link_known) {
  HostEntry e;
  e.name = host_name;
  e.link = link_known;
  if (lstat_known) e.link = S_ISLNK(lstat_known->st_mode), e.st = *lstat_known;
  else if (!link_known && ::fstatat(folder.fd.get(), host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  else if (!link_known) e.link = S_ISLNK(e.st.st_mode);
  if (e.link) {
    if (leads_back(folder, host_name)) return std::nullopt;
    // The kernel follows the link, refusing every way out of the drive.
    UniqueFd target(open_beneath(folder.root_fd, child_rel(folder.rel, host_name), O_PATH));
    if (!target.valid() || ::fstat(target.get(), &e.st) != 0) return std::nullopt;
  }
  if (S_ISREG(e.st.st_mode)) {
    e.kind = EntryKind::file;
    return e;
  }
  if (!S_ISDIR(e.st.st_mode)) return std::nullopt;
  if (std::find(folder.chain.begin(), folder.chain.end(), file_id(e.st)) != folder.chain.end()) return std::nullopt;
  e.kind = EntryKind::directory;
  return e;
}

namespace {

// How a reading of a folder's names ended.
struct NamesRead {
  bool stopped = false;      // each asked to stop
  bool folder_left = false;  // a name the last getdents64 gave after that is a folder (or may be)
  bool to_the_end = false;   // that call gave the folder's last names
};

// Reads a folder's names with getdents64 on its descriptor (or one opened for
// reading from it when it is O_PATH), from the start, while each returns true.
template <class Each>
NamesRead read_names(const HostFolder& folder, Each&& each) {
  UniqueFd reopened;
  int fd = folder.fd.get();
  const bool unread = std::exchange(folder.unread, false);
  if (!unread && ::lseek(fd, 0, SEEK_SET) != 0) {
    reopened = UniqueFd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!reopened.valid()) return {};
    fd = reopened.get();
  }
  alignas(8) char buf[32768];
  // The host fills the buffer while names are left (ext2-4, XFS and tmpfs do): a call
  // that left room for the longest entry gave the last names.
  constexpr long longest_entry = (offsetof(struct dirent64, d_name) + NAME_MAX + 1 + 7) / 8 * 8;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) return {};
    for (long at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (each(fd, name, d->d_type)) continue;
      NamesRead read{true, false, n + longest_entry <= static_cast<long>(sizeof buf)};
      for (; at < n && !read.folder_left; at += d->d_reclen) {
        d = reinterpret_cast<const struct dirent64*>(buf + at);
        const bool dots = d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0));
        read.folder_left = !dots && (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN);
      }
      return read;
    }
  }
}

// The folder's stamps and links are as in its stat: no name came or went since.
bool unchanged_since(const HostFolder& folder) {
  struct stat now{};
  const struct stat& then = folder.st;
  return ::fstat(folder.fd.get(), &now) == 0 && now.st_ino == then.st_ino && now.st_dev == then.st_dev &&
         now.st_nlink == then.st_nlink && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

}  // namespace

FolderListing list_names(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                         std::size_t folders_held) {
  FolderListing listing;
  std::size_t folders = 0;
  bool own_names = true;  // every folder listed so far is spelt as its DOS name
  const NamesRead read = read_names(folder, [&](int, const char* name, unsigned char type) {
    auto dos = dos_name_of_host(name);
    if (type == DT_UNKNOWN) folders_held = 0;  // the host does not say what each name is
    if (type == DT_DIR) {
      ++folders;
      if (dos && *dos != name) own_names = false;
    }
    if (dos && wanted(*dos))
      listing.add(*dos, name,
                  type == DT_LNK   ? ListedType::link
                  : type == DT_DIR ? ListedType::directory
                  : type == DT_REG ? ListedType::file
                                   : ListedType::unknown);
    return folders_held == 0 || folders < folders_held || !own_names;
  });
  // The count holds for the folder as its stat found it. Another process may have
  // changed it since (a subfolder made, moved in or renamed, listed in place of one
  // that was there): with the folder's last names in hand and no folder among those
  // left, no folder was left out; else the folder must be unchanged, or it is read whole.
  if (read.stopped && (read.folder_left || (!read.to_the_end && !unchanged_since(folder))))
    return list_names(folder, wanted);
  listing.sort();
  return listing;
}

std::optional<HostEntry> listed_entry(const HostFolder& folder, const FolderListing& listing, std::size_t i) {
  const std::string host = listing.host(i);
  // A link is known from the listing: its own lstat is not needed.
  if (listing.link(i)) return dos_entry(folder, host, nullptr, true);
  struct stat st{};
  if (::fstatat(folder.fd.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return dos_entry(folder, host, &st);
}

void each_dos_entry(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                    FolderIndex::Twins* twins, const std::function<void(std::string&&, HostEntry&&)>& each) {
  // Every wanted name, sorted by DOS name and then host name; then one entry per DOS
  // name: the first that is a DOS entry, looked at only when its turn comes.
  const FolderListing listing = list_names(folder, wanted);
  std::string_view last;  // the DOS name handed on last
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string_view dos = listing.dos(i);
    if (twins && listing.twin(i)) twins->emplace(dos);
    if (!last.empty() && last == dos) continue;
    auto e = listed_entry(folder, listing, i);
    if (!e) continue;
    last = dos;
    each(std::string(dos), std::move(*e));
  }
}

DosEntries list_dos_entries(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                            FolderIndex::Twins* twins) {
  DosEntries out;
  each_dos_entry(folder, wanted, twins,
                 [&](std::string&& dos, HostEntry&& e) { out.emplace_back(std::move(dos), std::move(e)); });
  return out;
}

std::string index_key(const HostFolder& folder) {
  return child_rel(std::to_string(folder.root_fd), folder.rel);
}

std::optional<HostEntry> find_host_entry(const HostFolder& folder, const std::string& name, FolderIndex* index) {
  std::string key;
  if (index) {
    key = index_key(folder);
    // A name the listing found stands while the host has it (a spelling that sorts
    // before it may have come meanwhile; the folder's next listing sees that).
    // A folder the index holds answers a free name without a look at the name itself.
    auto known = index->recall(key, name, [&] { return fresh_stat(folder); });
    if (known.answer == FolderIndex::Answer::absent) return std::nullopt;
    if (known.answer == FolderIndex::Answer::found)
      if (auto e = dos_entry(folder, known.host_name)) return e;
  }
  // The upper-case spelling sorts before every other case of the same ASCII name, so
  // when it is a DOS entry it is the one that counts: no need to read the whole folder.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    struct stat st{};
    if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return std::nullopt;  // no letters: no other case to look for
    } else if (auto e = dos_entry(folder, name, &st)) {
      return e;
    }
  }
  if (index) {
    const struct stat st = fresh_stat(folder);
    if (st.st_ino != 0) {
      auto known = index->find(key, st, name);
      if (known.answer == FolderIndex::Answer::unknown) {
        // The folder's names once, kept for the names asked next (a copy asks for
        // several names that are not there yet for every file it makes).
        timespec listed_at{};
        clock_gettime(CLOCK_REALTIME, &listed_at);
        // Of host names with the same DOS name the first in sorted order is kept
        // (whoever uses it checks that it is a DOS entry), and the name is a twin.
        auto names = std::make_shared<const FolderListing>(list_names(folder, [](const std::string&) { return true; }));
        const std::size_t i = names->find(name);
        if (i != FolderListing::npos) known = {FolderIndex::Answer::found, names->host(i)};
        else known.answer = FolderIndex::Answer::absent;
        index->remember_listing(key, st, std::move(names), listed_at);
      }
      if (known.answer == FolderIndex::Answer::absent) return std::nullopt;
      if (auto e = dos_entry(folder, known.host_name)) return e;
    }
  }
  auto found = list_dos_entries(folder, [&](const std::string& dos) { return dos == name; });
  if (found.empty()) return std::nullopt;
  return std::move(found.begin()->second);
}

std::optional<OpenedEntry> open_dos_file(const HostFolder& folder, const std::string& name, FolderIndex* index) {
  // A folder the index holds has its names from a listing, special files among them (a
  // drive on /dev): find_host_entry looks at the name before anything is opened.
  if (index && index->recall(index_key(folder), name, [&] { return fresh_stat(folder); }).answer !=
                   FolderIndex::Answer::unknown)
    return std::nullopt;
  // As find_host_entry: the upper-case spelling counts first where it is a DOS entry.
  if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::nullopt;
  const std::string& host = name;
  // Non-blocking, so that a FIFO put there meanwhile cannot hold the open. The flag
  // stays: a regular file's reads do not heed it (a file system that answers "try
  // again" nonetheless has it taken off at that answer, see OpenedEntry).
  UniqueFd fd(::openat(folder.fd.get(), host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  OpenedEntry opened;
  if (!fd.valid() || ::fstat(fd.get(), &opened.entry.st) != 0 || !S_ISREG(opened.entry.st.st_mode))
    return std::nullopt;
  opened.fd = std::move(fd);
  opened.entry.name = host;
  opened.entry.kind = EntryKind::file;
  return opened;
}

int link_unnamed(int fd, int dir_fd, const std::string& leaf) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir_fd, leaf.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // An older kernel refuses a descriptor without the capability (ENOENT), a sandbox
    // may refuse the flag (EPERM); every other answer is the name's own.
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, unnamed.c_str(), dir_fd, leaf.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
  by_descriptor.store(false, std::memory_order_relaxed);
  return 0;
}

uint8_t drive_index_of_letter(char c) {
  return static_cast<uint8_t>(dos_upper(std::string(1, c))[0] - 'A');
}

}  // namespace platform::pc
