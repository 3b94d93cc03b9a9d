// The PC's DOS: file handles, reading and writing, stamps and attributes, free space.
#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/host_fs.h"

namespace platform::pc {
namespace fs = std::filesystem;

int PcDos::add_handle(OpenFile f) {
  // Room for every handle at once: a file held by reference stays where it is.
  if (files_.capacity() < 255) files_.reserve(255);
  for (int h = 5; h < 255; ++h) {
    const auto at = static_cast<std::size_t>(h);
    if (at < files_.size() && files_[at]) continue;
    if (at >= files_.size()) files_.resize(at + 1);
    files_[at] = std::move(f);
    return h;
  }
  ::close(f.fd);
  throw DosError(dos_code::too_many_open_files);
}

PcDos::OpenFile& PcDos::file(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size() || !files_[static_cast<std::size_t>(handle)])
    throw DosError(dos_code::invalid_handle);
  return *files_[static_cast<std::size_t>(handle)];
}

namespace {

// fd when it is a regular file, set back to blocking (the status flags it was opened
// with, flags, but O_NONBLOCK); -1 with errno (EACCES for a FIFO, socket or device).
// Its stat goes to *seen where asked for.
int checked_regular(UniqueFd fd, int flags, struct stat* seen = nullptr) {
  if (!fd.valid()) return -1;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (seen) *seen = st;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.release();
}

// Opens a regular file beneath the root, never a FIFO, socket or device (nothing
// blocks in open or streams for ever).
int open_regular(int root_fd, const std::string& rel, int flags, struct stat* seen = nullptr) {
  UniqueFd fd(open_beneath(root_fd, rel, flags | O_NONBLOCK | O_NOCTTY));
  return checked_regular(std::move(fd), flags, seen);
}

// The same for an entry resolved in its folder: one that is no link is opened there,
// a single name that cannot lead anywhere else; a link is followed from the root.
int open_regular(const HostFolder& folder, const std::string& name, bool link, int flags, struct stat* seen = nullptr) {
  if (link) return open_regular(folder.root_fd, child_rel(folder.rel, name), flags, seen);
  return checked_regular(
      UniqueFd(::openat(folder.fd.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), flags,
      seen);
}

}  // namespace

void PcDos::give_back(uint8_t drive_index, uint64_t bytes) {
  Drive* d = drives_.find(drive_index);
  if (d && d->free_bytes) *d->free_bytes += bytes;
}

// The file find_first found last, when it is the one path names now: nothing was
// resolved since, the drive holds the same medium (asked as a lookup asks, so that a
// fault meets the critical-error handler), and the handler resolved nothing either.
PcDos::Resolved* PcDos::found_file(const std::string& path) {
  if (!found_file_ || found_file_->resolves != resolves_ || found_file_->current_drive != current_drive_ ||
      found_file_->path != path)
    return nullptr;
  const uint64_t resolves = ++resolves_;
  const uint8_t drive = found_file_->at.drive;
  check_media(drive, false);
  Drive* d = drives_.find(drive);
  if (!found_file_ || !d || d->root_fd() != found_file_->at.root_fd || resolves_ != resolves ||
      current_drive_ != found_file_->current_drive)
    return nullptr;
  return &found_file_->at;
}

int PcDos::open(const std::string& path, OpenMode mode) {
  if (on_image(path)) return image_open(path, mode);
  if (mode.access == Access::read) {
    if (Resolved* found = found_file(path)) {
      // Used once: its folder's descriptor goes with the open, whatever it meets.
      struct Forget {
        std::optional<FoundFile>& found;
        ~Forget() { found.reset(); }
      } forget{found_file_};
      return open_resolved(*found, mode);
    }
  }
  Resolved r = resolve(path, mode.access != Access::read);
  return open_resolved(r, mode);
}

int PcDos::open_resolved(const Resolved& r, OpenMode mode) {
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  if (mode.access != Access::read && (attributes_of(r.entry->st) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  // Handles are never inherited by host programs: they could not use them.
  const int flags = mode.access == Access::read ? O_RDONLY : mode.access == Access::write ? O_WRONLY : O_RDWR;
  struct stat st{};
  const int fd = open_regular(r.parent, r.leaf, r.entry->link, flags, &st);
  if (fd < 0) throw_errno(errno);
  OpenFile f{fd, r.drive, mode.access, r.parent.rel, {}};
  // As DOS keeps an open file's date and time with its handle, a handle that cannot
  // write keeps the stamp the file had when it was opened.
  if (mode.access == Access::read) f.opened_mtime = st.st_mtime;
  return add_handle(f);
}

// A new file made without a name, written down as made, and only then given its name
// (never over an entry): a kill -9 at any moment leaves no made file the next start
// does not know of. An invalid descriptor, with nothing made, where the folder's file
// system cannot do that or the name is taken: the caller makes the file by its name.
UniqueFd PcDos::make_recorded(const HostFolder& folder, const std::string& leaf, const std::string& made) {
  UniqueFd fd(::openat(folder.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return UniqueFd();
  made_files_.add(made, st);
  if (link_unnamed(fd.get(), folder.fd.get(), leaf) == 0) return fd;
  made_files_.forget(made);
  return UniqueFd();
}

int PcDos::create(const std::string& path, uint8_t attr) { return make_file(path, attr, false); }

int PcDos::create_new(const std::string& path, uint8_t attr) { return make_file(path, attr, true); }

int PcDos::make_file(const std::string& path, uint8_t attr, bool only_new) {
  if (on_image(path)) return image_create(path, attr, only_new);
  Resolved r = resolve(path, true, Want::new_name);
  if (r.parts.empty()) throw DosError(dos_code::path_not_found);
  if (only_new && r.exists()) throw DosError(dos_code::file_exists);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  if (r.exists() && (attributes_of(r.entry->st) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  const auto before = r.exists() ? std::nullopt : before_change(r.parent);
  const std::string made = r.exists() ? std::string() : made_path(r);
  UniqueFd fd = r.exists() ? UniqueFd() : make_recorded(r.parent, r.leaf, made);
  const bool recorded = fd.valid();
  // An exclusive create never follows a link, so the folder found beneath the root is
  // enough to make it in.
  if (!recorded)
    fd = UniqueFd(::openat(r.parent.fd.get(), r.leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.valid()) {
    if (before_host_change) before_host_change("create");
    entry_made(r.parent, before, r.parts.back(), r.leaf);
  } else {
    // A name DOS does not see (a link leading out, a FIFO ...) is never written through.
    if (errno != EEXIST) throw_errno(errno, dos_code::path_not_found);
    // Made by another process meanwhile, or a name DOS does not see: the folder's
    // index, which did not know it, goes.
    if (!r.exists()) folder_index_.forget(index_key(r.parent));
    if (only_new) throw DosError(dos_code::file_exists);
    if (!r.exists()) throw DosError(dos_code::access_denied);
    fd = UniqueFd(open_regular(r.parent, r.leaf, r.entry->link, O_RDWR));
    if (!fd.valid()) throw_errno(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || ::ftruncate(fd.get(), 0) != 0) throw_errno(errno);
    give_back(r.drive, static_cast<uint64_t>(st.st_size));
  }
  struct stat st{};
  // A made file is known by its inode.
  if (!r.exists()) ::fstat(fd.get(), &st);
  set_new_file_attrs(fd.get(), attr, st, !r.exists());
  // A new file still being written when the process is ended (killed, hung up) is only
  // a piece: it goes with what else the PC made. One made under a free name (a work
  // file) stays a piece until it is renamed or deleted. A file that was there stays.
  if (!r.exists() && !recorded) made_files_.add(made, st);
  return add_handle({fd.release(), r.drive, Access::read_write, r.parent.rel, only_new ? std::string() : made});
}

// The flags the PC keeps go with the file (or a file that had its inode before).
void PcDos::set_new_file_attrs(int fd, uint8_t attr, struct stat& st, bool st_known) {
  if (!st_known && (!extra_attrs_.empty() || (attr & (file_attr::hidden | file_attr::system)))) ::fstat(fd, &st);
  if (!extra_attrs_.empty()) extra_attrs_.erase(file_id(st));
  if (attr & (file_attr::hidden | file_attr::system))
    extra_attrs_[file_id(st)] = static_cast<uint8_t>((attr & ~file_attr::read_only) | file_attr::archive);
  if (attr & file_attr::read_only) ::fchmod(fd, 0444);
}

// A file without a name, where the folder's file system makes one and /proc is there
// to name it from: nothing of it outlives the process before it is named, so it needs
// no record, and nothing but its naming touches the folder.
int PcDos::create_unnamed(const std::string& path, uint8_t attr) {
  if (on_image(path)) return image_create_unnamed(path, attr, false);
  static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
  if (!nameable) return -1;
  Resolved r = resolve(path, true, Want::unnamed_name);
  if (r.parts.empty()) throw DosError(dos_code::path_not_found);
  if (r.exists()) throw DosError(dos_code::file_exists);
  UniqueFd fd(::openat(r.parent.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!fd.valid()) return -1;
  struct stat st{};
  set_new_file_attrs(fd.get(), attr, st, false);
  OpenFile f{fd.release(), r.drive, Access::read_write, r.parent.rel, {}};
  f.unnamed = true;
  const uint64_t resolves = resolves_;
  f.place = std::make_shared<UnnamedPlace>(UnnamedPlace{path, std::move(r), resolves, current_drive_});
  return add_handle(f);
}

// The drive holds the same medium, and the folder's stamp has not moved: no entry came
// or went since the name was found free (a name another process took meanwhile is
// still refused by the link itself).
bool PcDos::place_unchanged(UnnamedPlace& place) {
  check_media(place.at.drive, true);
  Drive* d = drives_.find(place.at.drive);
  HostFolder& folder = place.at.parent;
  struct stat now{};
  if (!d || d->root_fd() != place.at.root_fd || !folder.st_known || ::fstat(folder.fd.get(), &now) != 0) return false;
  const struct stat& then = folder.st;
  if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != then.st_mtim.tv_nsec || now.st_ctim.tv_sec != then.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != then.st_ctim.tv_nsec)
    return false;
  folder.st = now;
  folder.st_fresh = true;
  return true;
}

void PcDos::name_new_file(int handle, const std::string& path) {
  if (is_image_handle(handle)) return image_name_new_file(handle, path, false);
  if (!file(handle).unnamed) throw DosError(dos_code::access_denied);
  // Its name, found free when it was made, is looked up again only when another path
  // came between or the folder changed.
  const std::shared_ptr<UnnamedPlace> place = file(handle).place;
  Resolved looked_up;
  Resolved* r = nullptr;
  if (place && place->path == path && place->resolves == resolves_ && place->current_drive == current_drive_ &&
      place_unchanged(*place)) {
    r = &place->at;
  } else {
    looked_up = resolve(path, true, Want::new_name);
    r = &looked_up;
  }
  OpenFile& f = file(handle);
  if (r->parts.empty()) throw DosError(dos_code::path_not_found);
  if (r->exists() || r->drive != f.drive) throw DosError(dos_code::access_denied);
  if (before_host_change) before_host_change("name");
  const auto before = before_change(r->parent);
  if (link_unnamed(f.fd, r->parent.fd.get(), r->leaf) != 0) {
    if (errno != EEXIST) throw_errno(errno);
    folder_index_.forget(index_key(r->parent));  // made meanwhile, or a name DOS does not see
    throw DosError(dos_code::access_denied);
  }
  f.unnamed = false;
  f.folder_rel = r->parent.rel;
  entry_made(r->parent, before, r->parts.back(), r->leaf);
  f.place.reset();
}

std::size_t PcDos::read(int handle, std::span<uint8_t> buffer) {
  if (is_image_handle(handle)) return image_read(handle, buffer);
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
  if (is_image_handle(handle)) return image_write(handle, data);
  OpenFile& f = file(handle);
  if (f.access == Access::read) throw DosError(dos_code::access_denied);
  check_media(f.drive, true);
  if (before_host_change) before_host_change("write");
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

// Between two host files on drives whose free space is the host's, the kernel moves
// the bytes (one copy, none through the buffer); elsewhere, or where it cannot, a read
// and a write do.
std::size_t PcDos::copy_data(int from, int to, std::span<uint8_t> buffer, std::size_t& written) {
  static bool kernel_copies = true;
  if (!kernel_copies || is_image_handle(from) || is_image_handle(to)) return Dos::copy_data(from, to, buffer, written);
  OpenFile& in = file(from);
  OpenFile& out = file(to);
  Drive* d = drives_.find(out.drive);
  if (in.access == Access::write || out.access == Access::read || (d && d->free_bytes))
    return Dos::copy_data(from, to, buffer, written);
  check_media(in.drive, false);
  check_media(out.drive, true);
  if (before_host_change) before_host_change("write");
  for (;;) {
    const ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, buffer.size(), 0);
    if (n >= 0) {
      written = static_cast<std::size_t>(n);
      return written;
    }
    if (errno == EINTR) continue;
    // Nothing was moved (two file systems, a disk full ...): a read and a write do it,
    // and tell a failure as they would.
    if (errno == ENOSYS) kernel_copies = false;
    return Dos::copy_data(from, to, buffer, written);
  }
}

uint32_t PcDos::seek(int handle, int64_t offset, SeekFrom from) {
  if (is_image_handle(handle)) return image_seek(handle, offset, from);
  OpenFile& f = file(handle);
  int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f.fd, static_cast<off_t>(offset), whence);
  if (pos < 0) throw DosError(dos_code::access_denied);
  return static_cast<uint32_t>(pos);
}

// The host path of a file create made, for the endings to take away: below the drive's
// folder when no link is on the way (no lookup needed), else as the kernel names it.
std::string PcDos::made_path(const Resolved& r) {
  const Medium* m = drives_.find(r.drive)->medium();
  if (r.parent.physical() && m && m->folder.is_absolute()) return (m->folder / r.rel()).string();
  return host_path(r).string();
}

// A made file renamed, replaced or deleted is no longer a work file on its way.
void PcDos::forget_made(const Resolved& r) { made_files_.forget(made_path(r)); }

void PcDos::close(int handle) {
  if (is_image_handle(handle)) return image_close(handle);
  OpenFile& f = file(handle);
  // An unnamed file goes with its last descriptor: as a delete, its bytes are free again.
  struct stat st{};
  if (f.unnamed && ::fstat(f.fd, &st) == 0) {
    give_back(f.drive, static_cast<uint64_t>(st.st_size));
    extra_attrs_.erase(file_id(st));
  }
  ::close(f.fd);
  if (!f.finished_at_close.empty()) made_files_.forget(f.finished_at_close);
  files_[static_cast<std::size_t>(handle)].reset();
}

// The file's data, then the folder's entry for it: a rename that follows puts a whole
// file in place even when the power goes.
void PcDos::commit(int handle) {
  if (is_image_handle(handle)) return image_commit(handle);
  OpenFile& f = file(handle);
  check_media(f.drive, true);
  if (before_host_change) before_host_change("commit");
  if (::fsync(f.fd) != 0 && errno != EINVAL) throw_errno(errno);
  Drive* d = drives_.find(f.drive);
  UniqueFd folder(f.folder_rel.empty() ? ::openat(d->root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                       : open_beneath(d->root_fd(), f.folder_rel, O_RDONLY | O_DIRECTORY));
  if (!folder.valid() || (::fsync(folder.get()) != 0 && errno != EINVAL)) throw_errno(errno);
}

void PcDos::delete_file(const std::string& path) {
  if (on_image(path)) return image_delete_file(path);
  Resolved r = resolve(path, true);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory() || (attributes_of(r.entry->st) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  struct stat own{};
  if (::fstatat(r.parent.fd.get(), r.leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) throw_errno(errno);
  if (before_host_change) before_host_change("delete");
  const auto before = before_change(r.parent);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), 0) != 0) throw_errno(errno);
  entry_gone(r.parent, before, r.parts.back());
  forget_made(r);
  // A link goes, what it points to stays; a file's last name going frees its bytes.
  if (S_ISREG(own.st_mode) && own.st_nlink == 1) {
    give_back(r.drive, static_cast<uint64_t>(own.st_size));
    extra_attrs_.erase(file_id(own));
  }
}

void PcDos::rename_file(const std::string& from, const std::string& to) {
  if (on_image(from) || on_image(to)) return image_rename_file(from, to);
  Resolved a = resolve(from, true);
  Resolved b = resolve_beside(a, to, true, Want::new_name);
  if (!a.exists()) throw DosError(dos_code::file_not_found);
  if (b.exists() || a.drive != b.drive || a.parts.empty()) throw DosError(dos_code::access_denied);
  if (before_host_change) before_host_change("rename");
  const bool one_folder = index_key(a.parent) == index_key(b.parent);
  const auto before_a = before_change(a.parent);
  const auto before_b = one_folder ? std::nullopt : before_change(b.parent);
  // Whatever host entry holds the new name, DOS sees it or not, stays as it is.
  if (::renameat2(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) folder_index_.forget(index_key(b.parent));  // made meanwhile, or a name DOS does not see
    if (errno != EINVAL && errno != ENOSYS) throw_errno(errno);
    struct stat st{};
    if (::fstatat(b.parent.fd.get(), b.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      folder_index_.forget(index_key(b.parent));
      throw DosError(dos_code::access_denied);
    }
    if (::renameat(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str()) != 0) throw_errno(errno);
  }
  forget_made(a);
  if (a.is_directory()) {
    folder_index_.forget_tree(child_rel(index_key(a.parent), a.leaf));
    folder_moved(file_id(a.entry->st));
  }
  if (one_folder) {
    // One stamp after the rename: the name that went and the one that came are noted
    // on it one after the other.
    if (before_a && after_change(a.parent)) {
      reached_changed(a.parent, before_a, a.parts.back());
      reached_changed(a.parent, a.parent.st, b.parts.back());
      folder_index_.entry_gone(index_key(a.parent), *before_a, a.parent.st, a.parts.back());
      folder_index_.entry_made(index_key(a.parent), a.parent.st, a.parent.st, b.parts.back(), b.leaf);
    }
  } else {
    entry_gone(a.parent, before_a, a.parts.back());
    entry_made(b.parent, before_b, b.parts.back(), b.leaf);
  }
}

// One host rename over the old name: the name always holds the old file or the new.
void PcDos::replace_file(const std::string& from, const std::string& to) {
  if (on_image(from) || on_image(to)) return image_replace_file(from, to);
  Resolved a = resolve(from, true);
  Resolved b = resolve_beside(a, to, true);
  if (!a.exists() || !b.exists()) throw DosError(dos_code::file_not_found);
  if (a.is_directory() || b.is_directory() || a.parts.empty() || a.drive != b.drive ||
      (attributes_of(b.entry->st) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  struct stat own{}, incoming{};
  if (::fstatat(b.parent.fd.get(), b.leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(a.parent.fd.get(), a.leaf.c_str(), &incoming, AT_SYMLINK_NOFOLLOW) != 0)
    throw_errno(errno);
  if (!S_ISREG(incoming.st_mode) || file_id(own) == file_id(incoming)) throw DosError(dos_code::access_denied);
  if (before_host_change) before_host_change("replace");
  const bool one_folder = index_key(a.parent) == index_key(b.parent);
  const auto before_a = before_change(a.parent);
  const auto before_b = one_folder ? std::nullopt : before_change(b.parent);
  if (::renameat(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str()) != 0) throw_errno(errno);
  forget_made(a);
  forget_made(b);
  // The old name goes; the new one stays under its host name, holding the other file.
  if (one_folder) {
    if (before_a && after_change(a.parent)) {
      reached_changed(a.parent, before_a, a.parts.back());
      folder_index_.entry_gone(index_key(a.parent), *before_a, a.parent.st, a.parts.back());
    }
  } else {
    entry_gone(a.parent, before_a, a.parts.back());
    if (before_b && after_change(b.parent)) {
      reached_changed(b.parent, before_b, b.parts.back());
      folder_index_.entry_gone(index_key(b.parent), *before_b, b.parent.st, b.parts.back());
      folder_index_.entry_made(index_key(b.parent), b.parent.st, b.parent.st, b.parts.back(), b.leaf);
    }
  }
  // As a delete: a link goes, what it points to stays; a file's last name going frees its bytes.
  if (S_ISREG(own.st_mode) && own.st_nlink == 1) {
    give_back(b.drive, static_cast<uint64_t>(own.st_size));
    extra_attrs_.erase(file_id(own));
  }
}

DosStamp PcDos::host_file_stamp(const OpenFile& f, std::string_view zone) {
  if (f.opened_mtime) return dos_stamp_in_zone(*f.opened_mtime, zone);
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) throw_errno(errno);
  return dos_stamp_in_zone(st.st_mtime, zone);
}

void PcDos::set_host_file_stamp(OpenFile& f, std::time_t t) {
  check_media(f.drive, true);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = t;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(f.fd, times) != 0) throw_errno(errno);
  if (f.opened_mtime) f.opened_mtime = t;
}

DosStamp PcDos::file_stamp(int handle) {
  if (is_image_handle(handle)) return image_file_stamp(handle);
  return host_file_stamp(file(handle), asked_zone());
}

void PcDos::set_file_stamp(int handle, DosStamp stamp) {
  if (is_image_handle(handle)) return image_set_file_stamp(handle, stamp);
  OpenFile& f = file(handle);
  set_host_file_stamp(f, time_from_dos_stamp(stamp));
}

void PcDos::copy_file_stamp(int from, int to) {
  if (is_image_handle(from) || is_image_handle(to)) return Dos::copy_file_stamp(from, to);
  const std::string_view zone = asked_zone();
  const DosStamp stamp = host_file_stamp(file(from), zone);
  set_host_file_stamp(file(to), time_in_zone(stamp, zone));
}

uint8_t PcDos::file_attributes(const std::string& path) {
  if (on_image(path)) return image_file_attributes(path);
  Resolved r = resolve(path, false);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  return attributes_of(r.entry->st);
}

void PcDos::set_file_attributes(const std::string& path, uint8_t attr) {
  if (on_image(path)) return image_set_file_attributes(path, attr);
  Resolved r = resolve(path, true);
  if (!r.exists() || r.parts.empty()) throw DosError(dos_code::file_not_found);
  const bool dir = r.is_directory();
  attr &= file_attr::read_only | file_attr::hidden | file_attr::system | file_attr::archive;
  if (!dir) {
    // The mode of the very file resolved, through its descriptor.
    UniqueFd fd(r.entry->link ? open_beneath(r.root_fd, r.rel(), O_PATH)
                              : ::openat(r.parent.fd.get(), r.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw DosError(dos_code::access_denied);
    const mode_t mode = (attr & file_attr::read_only) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd.get());
    if (::chmod(by_fd.c_str(), mode & 07777) != 0) throw_errno(errno);
  }
  const FileId id = file_id(r.entry->st);
  uint8_t kept = dir ? attr : static_cast<uint8_t>(attr & ~file_attr::read_only);
  if (kept == (dir ? 0 : file_attr::archive)) extra_attrs_.erase(id);
  else extra_attrs_[id] = kept;
}

DiskFree PcDos::free_space(uint8_t drive) {
  if (on_image(drive)) return image_free_space(drive);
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
  if (::fstatvfs(d->root_fd(), &vfs) != 0) throw DosError(dos_code::access_denied);
  // 32 KB clusters, at most 65,535 of them: a large host disk looks like a 2 GB FAT16 drive.
  constexpr uint64_t cluster = 64 * 512;
  out.sectors_per_cluster = 64;
  out.bytes_per_sector = 512;
  out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / cluster, 65535));
  out.total_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster, 65535));
  return out;
}

}  // namespace platform::pc
