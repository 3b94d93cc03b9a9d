// A host folder as a volume: files opened beneath the root, reading and writing,
// create-new, commit, one-step replace, new files made unnamed and named when whole,
// copies moved by the kernel, stamps, attributes, free space, programs to start.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/volume/dos_stamp.h"
#include "platform/pc/volume/folder_volume.h"

namespace platform::pc {
namespace fs = std::filesystem;

// An open host file. While it is open its file counts as open for every folder drive.
class FolderFile final : public VolumeFile {
 public:
  // st, where known, is the file's (else the file's identity is asked when needed).
  FolderFile(FolderVolume& volume, UniqueFd fd, const struct stat* st, std::string folder_rel)
      : folder_rel_(std::move(folder_rel)), volume_(volume), fd_(std::move(fd)) {
    if (st) id_ = file_id(*st);
    volume_.shared_.open_files.push_back(this);
  }
  // An ending of the PC: the file stays as it is, a made one in the record.
  ~FolderFile() override { std::erase(volume_.shared_.open_files, this); }
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  std::size_t read(std::span<uint8_t> buffer) override {
    copied_.reset();
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR && !blocking_again()) throw_errno(errno);
    }
  }

  // A descriptor opened non-blocking that met EAGAIN (errno) blocks from now on: the
  // call is made again.
  bool blocking_again() {
    if (!nonblocking_ || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    nonblocking_ = false;
    return ::fcntl(fd_.get(), F_SETFL, O_RDONLY) == 0;
  }

  std::size_t write(std::span<const uint8_t> data) override {
    volume_.shared_.changing("write");
    std::optional<uint64_t>& free_bytes = volume_.free_bytes_;
    std::size_t allowed = data.size();
    struct stat st{};
    uint64_t growth = 0;
    if (free_bytes && ::fstat(fd_.get(), &st) == 0) {
      off_t pos = ::lseek(fd_.get(), 0, SEEK_CUR);
      uint64_t end = static_cast<uint64_t>(pos) + data.size();
      growth = end > static_cast<uint64_t>(st.st_size) ? end - static_cast<uint64_t>(st.st_size) : 0;
      if (growth > *free_bytes) {
        allowed -= static_cast<std::size_t>(growth - *free_bytes);
        growth = *free_bytes;
      }
    }
    std::size_t done = 0;
    while (done < allowed) {
      ssize_t n = ::write(fd_.get(), data.data() + done, allowed - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // a short write: the disk is full
        throw_errno(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    if (free_bytes) *free_bytes -= std::min<uint64_t>(growth, *free_bytes);
    return done;
  }

  uint32_t seek(int64_t offset, SeekFrom from) override {
    copied_.reset();
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
    if (pos < 0) throw DosError(dos_code::access_denied);
    return static_cast<uint32_t>(pos);
  }

  DosStamp stamp() const override { return stamp_in(asked_zone()); }
  void set_stamp(DosStamp stamp) override { set_time(time_from_dos_stamp(stamp)); }

  DosStamp stamp_in(std::string_view zone) const {
    if (opened_mtime_) return dos_stamp_in_zone(*opened_mtime_, zone);
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0) throw_errno(errno);
    return dos_stamp_in_zone(st.st_mtime, zone);
  }
  void set_time(std::time_t t) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = t;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (::futimens(fd_.get(), times) != 0) throw_errno(errno);
    if (opened_mtime_) opened_mtime_ = t;
  }

  void close() override { let_go(); }

  int fd() const { return fd_.get(); }
  std::optional<FileId> id() const {
    struct stat st{};
    if (!id_ && fd_.valid() && ::fstat(fd_.get(), &st) == 0) id_ = file_id(st);
    return id_;
  }
  FolderVolume& volume() const { return volume_; }
  // As DOS keeps an open file's date and time with its handle, a handle that cannot
  // write keeps the stamp the file had when it was opened.
  std::optional<time_t> opened_mtime_;
  // A handle that can only read, copied from its start by the kernel and nothing else:
  // the size its open found, and how much of it the copies moved. Once they moved it
  // all, the copy is at the end without asking the kernel again.
  off_t opened_size_ = 0;
  std::optional<off_t> copied_;
  bool nonblocking_ = false;  // opened for reading with O_NONBLOCK still set (open_dos_file)
  std::string folder_rel_;          // the folder holding the file, below the root
  std::string finished_at_close_;   // the host path of a file create made
  bool unnamed_ = false;            // made by create_unnamed and not yet named: closing it discards it
  std::shared_ptr<FolderVolume::UnnamedPlace> place_;  // of an unnamed file

 private:
  void let_go() {
    if (!fd_.valid()) return;
    auto& shared = volume_.shared_;
    // An unnamed file goes with its last descriptor: as a delete, its bytes are free again.
    struct stat st{};
    if (unnamed_ && ::fstat(fd_.get(), &st) == 0) {
      volume_.give_back(static_cast<uint64_t>(st.st_size));
      shared.extra_attrs.erase(file_id(st));
    }
    fd_ = UniqueFd();
    std::erase(shared.open_files, this);
    if (!finished_at_close_.empty() && volume_.made_files_) volume_.made_files_->forget(finished_at_close_);
    finished_at_close_.clear();
  }

  FolderVolume& volume_;
  UniqueFd fd_;
  mutable std::optional<FileId> id_;
};

bool FolderVolumes::is_open(const FileId& id) const {
  for (const FolderFile* f : open_files)
    if (f->id() == id) return true;
  return false;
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

FolderFile& folder_file(VolumeFile& file) {
  auto* f = dynamic_cast<FolderFile*>(&file);
  if (!f) throw DosError(dos_code::invalid_handle);
  return *f;
}

}  // namespace

void FolderVolume::give_back(uint64_t bytes) {
  if (free_bytes_) *free_bytes_ += bytes;
}

std::shared_ptr<VolumeFile> FolderVolume::open(const DosPath& path, Access access) {
  if (access == Access::read && found_file_ && found_file_->path == path && found_file_->resolves == shared_.resolves &&
      found_file_->at.root_fd == root_fd()) {
    // Used once: its folder's descriptor goes with the open, whatever it meets.
    struct Forget {
      std::optional<FoundFile>& found;
      ~Forget() { found.reset(); }
    } forget{found_file_};
    return open_resolved(found_file_->at, access);
  }
  Resolved r = resolve(path, access != Access::read, access == Access::read ? Want::file_to_read : Want::lookup);
  return open_resolved(r, access);
}

std::shared_ptr<VolumeFile> FolderVolume::open_resolved(Resolved& r, Access access) {
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory() || r.parts.empty()) throw DosError(dos_code::access_denied);
  if (access != Access::read && (attributes_of(r.entry->st) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  // Handles are never inherited by host programs: they could not use them.
  const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  struct stat st = r.entry->st;
  const bool nonblocking = r.opened.valid();
  UniqueFd fd = nonblocking ? std::move(r.opened) : UniqueFd(open_regular(r.parent, r.leaf, r.entry->link, flags, &st));
  if (!fd.valid()) throw_errno(errno);
  auto file = std::make_shared<FolderFile>(*this, std::move(fd), &st, r.parent.rel);
  file->nonblocking_ = nonblocking;
  if (access == Access::read) {
    file->opened_mtime_ = st.st_mtime;
    file->opened_size_ = st.st_size;
    file->copied_ = 0;
  }
  return file;
}

// A new file made without a name, written down as made, and only then given its name
// (never over an entry): a kill -9 at any moment leaves no made file the next start
// does not know of. An invalid descriptor, with nothing made, where the folder's file
// system cannot do that or the name is taken: the caller makes the file by its name.
UniqueFd FolderVolume::make_recorded(const HostFolder& folder, const std::string& leaf, const std::string& made) {
  if (!made_files_) return UniqueFd();
  UniqueFd fd(::openat(folder.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return UniqueFd();
  made_files_->add(made, st);
  if (link_unnamed(fd.get(), folder.fd.get(), leaf) == 0) return fd;
  made_files_->forget(made);
  return UniqueFd();
}

std::shared_ptr<VolumeFile> FolderVolume::create(const DosPath& path, uint8_t attr, bool only_new) {
  if (path.empty()) throw DosError(dos_code::path_not_found);
  Resolved r = resolve(path, true, Want::new_name);
  if (only_new && r.exists()) throw DosError(dos_code::file_exists);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  if (r.exists() && ((attributes_of(r.entry->st) & file_attr::read_only) || shared_.is_open(file_id(r.entry->st))))
    throw DosError(dos_code::access_denied);
  const auto before = r.exists() ? std::nullopt : before_change(r.parent);
  const std::string made = r.exists() ? std::string() : made_path(r);
  UniqueFd fd = r.exists() ? UniqueFd() : make_recorded(r.parent, r.leaf, made);
  const bool recorded = fd.valid();
  // An exclusive create never follows a link, so the folder found beneath the root is
  // enough to make it in.
  if (!recorded)
    fd = UniqueFd(::openat(r.parent.fd.get(), r.leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.valid()) {
    shared_.changing("create");
    entry_made(r.parent, before, r.parts.back(), r.leaf);
  } else {
    // A name DOS does not see (a link leading out, a FIFO ...) is never written through.
    if (errno != EEXIST) throw_errno(errno, dos_code::path_not_found);
    // Made by another process meanwhile, or a name DOS does not see: the folder's
    // index, which did not know it, goes.
    if (!r.exists()) shared_.index.forget(index_key(r.parent));
    if (only_new) throw DosError(dos_code::file_exists);
    if (!r.exists()) throw DosError(dos_code::access_denied);
    fd = UniqueFd(open_regular(r.parent, r.leaf, r.entry->link, O_RDWR));
    if (!fd.valid()) throw_errno(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || ::ftruncate(fd.get(), 0) != 0) throw_errno(errno);
    give_back(static_cast<uint64_t>(st.st_size));
  }
  struct stat st{};
  // A made file is known by its inode.
  if (!r.exists()) ::fstat(fd.get(), &st);
  set_new_file_attrs(fd.get(), attr, st, !r.exists());
  // A new file still being written when the process is ended (killed, hung up) is only
  // a piece: it goes with what else the PC made. One made under a free name (a work
  // file) stays a piece until it is renamed or deleted. A file that was there stays.
  if (!r.exists() && !recorded && made_files_) made_files_->add(made, st);
  auto file = std::make_shared<FolderFile>(*this, std::move(fd), st.st_ino != 0 ? &st : nullptr, r.parent.rel);
  if (!only_new) file->finished_at_close_ = made;
  return file;
}

// The flags the PC keeps go with the file (or a file that had its inode before).
void FolderVolume::set_new_file_attrs(int fd, uint8_t attr, struct stat& st, bool st_known) {
  auto& extra = shared_.extra_attrs;
  if (!st_known && (!extra.empty() || (attr & (file_attr::hidden | file_attr::system)))) ::fstat(fd, &st);
  if (!extra.empty()) extra.erase(file_id(st));
  if (attr & (file_attr::hidden | file_attr::system))
    extra[file_id(st)] = static_cast<uint8_t>((attr & ~file_attr::read_only) | file_attr::archive);
  if (attr & file_attr::read_only) ::fchmod(fd, 0444);
}

// A file without a name, where the folder's file system makes one and /proc is there
// to name it from: nothing of it outlives the process before it is named, so it needs
// no record, and nothing but its naming touches the folder.
std::shared_ptr<VolumeFile> FolderVolume::create_unnamed(const DosPath& path, uint8_t attr, bool replacing) {
  static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
  if (!nameable || replacing) return nullptr;
  if (path.empty()) throw DosError(dos_code::path_not_found);
  Resolved r = resolve(path, true, Want::unnamed_name);
  if (r.exists()) throw DosError(dos_code::file_exists);
  UniqueFd fd(::openat(r.parent.fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!fd.valid()) return nullptr;
  struct stat st{};
  set_new_file_attrs(fd.get(), attr, st, false);
  auto file = std::make_shared<FolderFile>(*this, std::move(fd), st.st_ino != 0 ? &st : nullptr, r.parent.rel);
  file->unnamed_ = true;
  const uint64_t resolves = shared_.resolves;
  file->place_ = std::make_shared<UnnamedPlace>(UnnamedPlace{path, std::move(r), resolves});
  file->place_->at.parts = file->place_->path;
  return file;
}

// The folder's stamp has not moved: no entry came or went since the name was found
// free (a name another process took meanwhile is still refused by the link itself).
bool FolderVolume::place_unchanged(UnnamedPlace& place) {
  HostFolder& folder = place.at.parent;
  struct stat now{};
  if (root_fd() != place.at.root_fd || !folder.st_known || ::fstat(folder.fd.get(), &now) != 0) return false;
  const struct stat& then = folder.st;
  if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != then.st_mtim.tv_nsec || now.st_ctim.tv_sec != then.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != then.st_ctim.tv_nsec)
    return false;
  folder.st = now;
  folder.st_fresh = true;
  return true;
}

void FolderVolume::name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) {
  FolderFile& f = folder_file(file);
  if (&f.volume() != this || !f.unnamed_ || replacing) throw DosError(dos_code::access_denied);
  // Its name, found free when it was made, is looked up again only when another path
  // came between or the folder changed.
  const std::shared_ptr<UnnamedPlace> place = f.place_;
  Resolved looked_up;
  Resolved* r = nullptr;
  if (place && place->path == path && place->resolves == shared_.resolves && place_unchanged(*place)) {
    r = &place->at;
  } else {
    if (path.empty()) throw DosError(dos_code::path_not_found);
    looked_up = resolve(path, true, Want::new_name);
    r = &looked_up;
  }
  if (r->exists()) throw DosError(dos_code::access_denied);
  shared_.changing("name");
  const auto before = before_change(r->parent);
  if (link_unnamed(f.fd(), r->parent.fd.get(), r->leaf) != 0) {
    if (errno != EEXIST) throw_errno(errno);
    shared_.index.forget(index_key(r->parent));  // made meanwhile, or a name DOS does not see
    throw DosError(dos_code::access_denied);
  }
  f.unnamed_ = false;
  f.folder_rel_ = r->parent.rel;
  entry_made(r->parent, before, r->parts.back(), r->leaf);
  f.place_.reset();
}

// Between two host files of volumes whose free space is the host's, the kernel moves
// the bytes (one copy, none through the buffer); elsewhere, or where it cannot, a read
// and a write do.
std::optional<std::size_t> FolderVolume::copy_data(VolumeFile& from, VolumeFile& to, std::size_t most) {
  static bool kernel_copies = true;
  auto* in = dynamic_cast<FolderFile*>(&from);
  auto* out = dynamic_cast<FolderFile*>(&to);
  if (!kernel_copies || !in || !out || free_bytes_) return std::nullopt;
  // Copies that moved the whole size the open found are at the end: the next would move
  // nothing (short of a file growing while it is copied, whose end no copy knows). A
  // size of 0 may be a file system's way of not knowing it: the kernel is asked.
  if (in->copied_ && in->opened_size_ > 0 && *in->copied_ >= in->opened_size_) return 0;
  shared_.changing("write");
  for (;;) {
    const ssize_t n = ::copy_file_range(in->fd(), nullptr, out->fd(), nullptr, most, 0);
    if (n >= 0) {
      if (in->copied_) *in->copied_ += n;
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR || in->blocking_again()) continue;
    // Nothing was moved (two file systems, a disk full ...): a read and a write do it,
    // and tell a failure as they would.
    if (errno == ENOSYS) kernel_copies = false;
    return std::nullopt;
  }
}

// The host path of a file create made, for the endings to take away: below the drive's
// folder when no link is on the way (no lookup needed), else as the kernel names it.
std::string FolderVolume::made_path(const Resolved& r) {
  if (r.parent.physical() && folder_.is_absolute()) return (folder_ / r.rel()).string();
  return host_path(r).string();
}

// A made file renamed, replaced or deleted is no longer a work file on its way.
void FolderVolume::forget_made(const Resolved& r) {
  if (made_files_) made_files_->forget(made_path(r));
}

// The file's data (and the size that reads it back: fdatasync, its times can wait),
// then the folder's entry for it: a rename that follows puts a whole file in place
// even when the power goes.
void FolderVolume::commit(VolumeFile& file) {
  FolderFile& f = folder_file(file);
  shared_.changing("commit");
  if (::fdatasync(f.fd()) != 0 && errno != EINVAL) throw_errno(errno);
  UniqueFd folder(f.folder_rel_.empty() ? ::openat(root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : open_beneath(root_fd(), f.folder_rel_, O_RDONLY | O_DIRECTORY));
  if (!folder.valid() || (::fsync(folder.get()) != 0 && errno != EINVAL)) throw_errno(errno);
}

// The bytes alone: the folder's entry for the file is taken care of by the
// replacement that follows, and its folder reaches the disk with flush().
void FolderVolume::commit_data(VolumeFile& file) {
  FolderFile& f = folder_file(file);
  shared_.changing("commit");
  if (::fdatasync(f.fd()) != 0 && errno != EINVAL) throw_errno(errno);
}

void FolderVolume::flush() { flush_folders(false); }

void FolderVolume::flush_folders(bool quietly) {
  if (unflushed_.empty()) return;
  if (!quietly) shared_.changing("flush");
  int failed = 0;
  for (const auto& [id, rel] : unflushed_) {
    UniqueFd folder(rel.empty() ? ::openat(root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : open_beneath(root_fd(), rel, O_RDONLY | O_DIRECTORY));
    // A folder gone or moved meanwhile has nothing of the replacement to keep.
    if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL) failed = errno;
  }
  unflushed_.clear();
  if (failed && !quietly)
    throw VolumeFault(fault_code::write_fault, false, std::string("flushing a folder: ") + std::strerror(failed));
}

void FolderVolume::delete_file(const DosPath& path) {
  if (path.empty()) throw DosError(dos_code::file_not_found);
  Resolved r = resolve(path, true);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory() || (attributes_of(r.entry->st) & file_attr::read_only) || shared_.is_open(file_id(r.entry->st)))
    throw DosError(dos_code::access_denied);
  struct stat own{};
  if (::fstatat(r.parent.fd.get(), r.leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) throw_errno(errno);
  shared_.changing("delete");
  const auto before = before_change(r.parent);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), 0) != 0) throw_errno(errno);
  entry_gone(r.parent, before, r.parts.back());
  forget_made(r);
  // A link goes, what it points to stays; a file's last name going frees its bytes.
  if (S_ISREG(own.st_mode) && own.st_nlink == 1) {
    give_back(static_cast<uint64_t>(own.st_size));
    shared_.extra_attrs.erase(file_id(own));
  }
}

void FolderVolume::rename(const DosPath& from, const DosPath& to) {
  if (from.empty() || to.empty()) throw DosError(dos_code::access_denied);
  Resolved a = resolve(from, true);
  Resolved b = resolve_beside(a, to, true, Want::new_name);
  if (!a.exists()) throw DosError(dos_code::file_not_found);
  if (b.exists()) throw DosError(dos_code::access_denied);
  const bool one_folder = index_key(a.parent) == index_key(b.parent);
  // Into another directory: files only, and not while open (as with SHARE).
  if (!one_folder && (a.is_directory() || shared_.is_open(file_id(a.entry->st)))) throw DosError(dos_code::access_denied);
  shared_.changing("rename");
  const auto before_a = before_change(a.parent);
  const auto before_b = one_folder ? std::nullopt : before_change(b.parent);
  // Whatever host entry holds the new name, DOS sees it or not, stays as it is.
  if (::renameat2(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) shared_.index.forget(index_key(b.parent));  // made meanwhile, or a name DOS does not see
    if (errno != EINVAL && errno != ENOSYS) throw_errno(errno);
    struct stat st{};
    if (::fstatat(b.parent.fd.get(), b.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      shared_.index.forget(index_key(b.parent));
      throw DosError(dos_code::access_denied);
    }
    if (::renameat(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str()) != 0) throw_errno(errno);
  }
  forget_made(a);
  if (a.is_directory()) {
    shared_.index.forget_tree(child_rel(index_key(a.parent), a.leaf));
    folder_moved(file_id(a.entry->st));
  }
  if (one_folder) {
    // One stamp after the rename: the name that went and the one that came are noted
    // on it one after the other.
    if (before_a && after_change(a.parent)) {
      reached_changed(a.parent, before_a, a.parts.back());
      reached_changed(a.parent, a.parent.st, b.parts.back());
      shared_.index.entry_gone(index_key(a.parent), *before_a, a.parent.st, a.parts.back());
      shared_.index.entry_made(index_key(a.parent), a.parent.st, a.parent.st, b.parts.back(), b.leaf);
    }
  } else {
    entry_gone(a.parent, before_a, a.parts.back());
    entry_made(b.parent, before_b, b.parts.back(), b.leaf);
  }
}

// One host rename over the old name: the name always holds the old file or the new.
void FolderVolume::replace(const DosPath& from, const DosPath& to) {
  if (from.empty() || to.empty()) throw DosError(dos_code::access_denied);
  Resolved a = resolve(from, true);
  Resolved b = resolve_beside(a, to, true);
  if (!a.exists() || !b.exists()) throw DosError(dos_code::file_not_found);
  if (a.is_directory() || b.is_directory() || (attributes_of(b.entry->st) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  struct stat own{}, incoming{};
  if (::fstatat(b.parent.fd.get(), b.leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(a.parent.fd.get(), a.leaf.c_str(), &incoming, AT_SYMLINK_NOFOLLOW) != 0)
    throw_errno(errno);
  if (!S_ISREG(incoming.st_mode) || file_id(own) == file_id(incoming) || shared_.is_open(file_id(a.entry->st)) ||
      shared_.is_open(file_id(b.entry->st)))
    throw DosError(dos_code::access_denied);
  shared_.changing("replace");
  const bool one_folder = index_key(a.parent) == index_key(b.parent);
  const auto before_a = before_change(a.parent);
  const auto before_b = one_folder ? std::nullopt : before_change(b.parent);
  if (::renameat(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str()) != 0) throw_errno(errno);
  if (!b.parent.chain.empty()) unflushed_.try_emplace(b.parent.chain.back(), b.parent.rel);
  forget_made(a);
  forget_made(b);
  // The old name goes; the new one stays under its host name, holding the other file.
  if (one_folder) {
    if (before_a && after_change(a.parent)) {
      reached_changed(a.parent, before_a, a.parts.back());
      shared_.index.entry_gone(index_key(a.parent), *before_a, a.parent.st, a.parts.back());
    }
  } else {
    entry_gone(a.parent, before_a, a.parts.back());
    if (before_b && after_change(b.parent)) {
      reached_changed(b.parent, before_b, b.parts.back());
      shared_.index.entry_gone(index_key(b.parent), *before_b, b.parent.st, b.parts.back());
      shared_.index.entry_made(index_key(b.parent), b.parent.st, b.parent.st, b.parts.back(), b.leaf);
    }
  }
  // As a delete: a link goes, what it points to stays; a file's last name going frees its bytes.
  if (S_ISREG(own.st_mode) && own.st_nlink == 1) {
    give_back(static_cast<uint64_t>(own.st_size));
    shared_.extra_attrs.erase(file_id(own));
  }
}

void FolderVolume::copy_stamp(VolumeFile& from, VolumeFile& to) {
  auto* in = dynamic_cast<FolderFile*>(&from);
  if (!in) return DriveVolume::copy_stamp(from, to);
  const std::string_view zone = asked_zone();
  folder_file(to).set_time(time_in_zone(in->stamp_in(zone), zone));
}

void FolderVolume::set_attributes(const DosPath& path, uint8_t attr) {
  if (path.empty()) throw DosError(dos_code::file_not_found);
  Resolved r = resolve(path, true);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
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
  if (kept == (dir ? 0 : file_attr::archive)) shared_.extra_attrs.erase(id);
  else shared_.extra_attrs[id] = kept;
}

DiskFree FolderVolume::free_space() {
  DiskFree out;
  if (free_bytes_) {
    // One-byte clusters report the profile's figure exactly.
    out.sectors_per_cluster = 1;
    out.bytes_per_sector = 1;
    out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(*free_bytes_, 0xFFFFFFFF));
    out.total_clusters = out.available_clusters;
    return out;
  }
  struct statvfs vfs{};
  if (::fstatvfs(root_fd(), &vfs) != 0) throw DosError(dos_code::access_denied);
  // 32 KB clusters, at most 65,535 of them: a large host disk looks like a 2 GB FAT16 drive.
  constexpr uint64_t cluster = 64 * 512;
  out.sectors_per_cluster = 64;
  out.bytes_per_sector = 512;
  out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / cluster, 65535));
  out.total_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster, 65535));
  return out;
}

namespace {

// folder / rel as a plain string: no path parsed into its parts.
std::string joined_path(const fs::path& folder, const std::string& rel) {
  std::string whole = folder.native();
  if (!whole.empty() && whole.back() != '/' && !rel.empty()) whole += '/';
  whole += rel;
  return whole;
}

}  // namespace

// The host program as it is now beneath the root, handed on open: the child starts
// through it and no path is resolved again, so nothing outside the drive can be
// reached through a link changed in between.
ProgramFile FolderVolume::program_file(const DosPath& path) {
  Resolved r = resolve(path, false);
  if (!r.exists() || r.parts.empty()) throw DosError(dos_code::file_not_found);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  const std::string rel = r.rel();
  ProgramFile start;
  start.program_fd = UniqueFd(open_beneath(r.root_fd, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  start.program = start.program_fd.valid() ? joined_path(folder_, rel) : host_path(r).string();
  return start;
}

// The child changes to the folder by its descriptor; the path is for a start without one.
std::optional<std::pair<fs::path, UniqueFd>> FolderVolume::host_folder(const DosPath& path) {
  Resolved here = resolve(path, false, Want::directory);
  UniqueFd working(open_beneath(here.root_fd, here.rel(), O_PATH | O_DIRECTORY));
  fs::path where;
  if (!working.valid()) where = host_path(here);
  return std::make_pair(std::move(where), std::move(working));
}

}  // namespace platform::pc
