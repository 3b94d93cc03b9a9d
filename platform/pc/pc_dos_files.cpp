// The PC's DOS: file handles, reading and writing, stamps and attributes, free space.
#include "platform/pc/pc_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos_error.h"
#include "platform/pc/dos_name.h"
#include "platform/pc/endings.h"
#include "platform/pc/host_fs.h"

namespace platform::pc {
namespace fs = std::filesystem;

// Handles 0 to 4 are DOS's standard devices, so a file gets the lowest free number from 5 to 254,
// which allows 250 at once. The table takes over the descriptor; when no number is free it is
// closed before the throw, so the caller must not close it again.
int PcDos::add_handle(OpenFile f) {
  for (int h = 5; h < 255; ++h) {
    if (files_.count(h)) continue;
    files_[h] = f;
    return h;
  }
  ::close(f.fd);
  throw DosError(dos_code::too_many_open_files);
}

// Unknown and already closed handles both end as invalid_handle. The reference points into the
// table, so it must not be used once close has erased the entry.
PcDos::OpenFile& PcDos::file(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) throw DosError(dos_code::invalid_handle);
  return it->second;
}

namespace {

// Opens a regular file beneath the root, never a FIFO, socket or device (nothing
// blocks in open or streams for ever); -1 with errno, EACCES for those.
int open_regular(int root_fd, const std::string& rel, int flags) {
  // The type is checked on the opened descriptor, not on the path, so the file tested is the very
  // one returned. O_NONBLOCK matters only until then and is taken off again for a regular file.
  UniqueFd fd(open_beneath(root_fd, rel, flags | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return -1;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

}  // namespace

// Only a drive with a free-space figure of its own keeps count. For the others free_space asks the
// host each time, so there is nothing to adjust.
void PcDos::give_back(uint8_t drive_index, uint64_t bytes) {
  Drive* d = drives_.find(drive_index);
  if (d && d->free_bytes) *d->free_bytes += bytes;
}

int PcDos::open(const std::string& path, OpenMode mode) {
  if (on_image(path)) return image_open(path, mode);
  Resolved r = resolve(path, mode.access != Access::read);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  // The DOS attribute is tested here because the host's open is not enough: a process running as
  // root may write to a file whose mode has no write bits.
  if (mode.access != Access::read && (attributes_of(r.entry->st) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  // Handles are never inherited by host programs: they could not use them.
  const int flags = mode.access == Access::read ? O_RDONLY : mode.access == Access::write ? O_WRONLY : O_RDWR;
  const int fd = open_regular(r.root_fd, r.rel(), flags);
  if (fd < 0) throw_errno(errno);
  return add_handle({fd, r.drive, mode.access, {}});
}

int PcDos::create(const std::string& path, uint8_t attr) {
  if (on_image(path)) return image_create(path, attr);
  Resolved r = resolve(path, true, Want::new_name);
  if (r.parts.empty()) throw DosError(dos_code::path_not_found);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  if (r.exists() && (attributes_of(r.entry->st) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  // O_EXCL makes the host decide whether the name is new. Only EEXIST leads on to the reuse of an
  // existing file; any other error ends the call.
  UniqueFd fd(open_beneath(r.root_fd, r.rel(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666));
  if (!fd.valid()) {
    // A name DOS does not see (a link leading out, a FIFO ...) is never written through.
    if (errno != EEXIST) throw_errno(errno, dos_code::path_not_found);
    if (!r.exists()) throw DosError(dos_code::access_denied);
    // The old file is emptied only after open_regular has shown it to be a regular file, which is
    // why O_TRUNC is not passed to the open.
    fd = UniqueFd(open_regular(r.root_fd, r.rel(), O_RDWR));
    if (!fd.valid()) throw_errno(errno);
    struct stat st{};
    // The size must be read before the truncation, since it is the number of bytes handed back to
    // the drive.
    if (::fstat(fd.get(), &st) != 0 || ::ftruncate(fd.get(), 0) != 0) throw_errno(errno);
    give_back(r.drive, static_cast<uint64_t>(st.st_size));
  }
  struct stat st{};
  ::fstat(fd.get(), &st);
  // Attributes kept for a file that was here before must not pass to the new one. Read-only is
  // never stored in this table for a file: it lives in the host mode, set below. That comes after
  // the open, so this handle can still write to a file created read-only.
  extra_attrs_.erase(file_id(st));
  if (attr & (file_attr::hidden | file_attr::system))
    extra_attrs_[file_id(st)] = static_cast<uint8_t>((attr & ~file_attr::read_only) | file_attr::archive);
  if (attr & file_attr::read_only) ::fchmod(fd.get(), 0444);
  // A new file still being written when the process is ended (killed, hung up) is only
  // a piece: it goes with what else the PC made. A file that was there stays.
  std::string unfinished;
  if (!r.exists()) {
    unfinished = host_path(r).string();
    endings::register_made_path(unfinished.c_str());
  }
  return add_handle({fd.release(), r.drive, Access::read_write, std::move(unfinished)});
}

// Returns what one host read gives, which may be less than the buffer; 0 for a non-empty buffer
// means the end of the file. A read interrupted by a signal is tried again.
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
  // On a drive with its own figure only growth costs space, as overwriting uses bytes the file
  // already has. With a size of 100, position 90 and 50 bytes to write, end is 140 and growth 40.
  // If 25 bytes are free, allowed drops by 15 to 35, the file ends at 125 and growth becomes 25.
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
  // The host may take fewer bytes than asked, so the loop goes on from done. A full disk is not an
  // error here: the caller learns of it from a count below the size asked for.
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

uint32_t PcDos::seek(int handle, int64_t offset, SeekFrom from) {
  if (is_image_handle(handle)) return image_seek(handle, offset, from);
  OpenFile& f = file(handle);
  int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  // The host refuses a position before the start of the file, which is reported as access_denied.
  // A position past the end is allowed and does not lengthen the file until something is written
  // there.
  off_t pos = ::lseek(f.fd, static_cast<off_t>(offset), whence);
  if (pos < 0) throw DosError(dos_code::access_denied);
  return static_cast<uint32_t>(pos);
}

// A file renamed or deleted while open is no longer the piece the handle made.
void PcDos::forget_unfinished(const Resolved& r) {
  // Most calls find no unfinished file, so the host path is built only when some handle has one.
  // Callers run this before the rename or unlink, while the name still matches the one create
  // stored.
  const auto unfinished = [](const auto& entry) { return !entry.second.unfinished.empty(); };
  if (std::none_of(files_.begin(), files_.end(), unfinished)) return;
  const std::string host = host_path(r).string();
  for (auto& [handle, f] : files_)
    if (!f.unfinished.empty() && f.unfinished == host) {
      // The path is unregistered while the string still holds it, then cleared so that close does
      // not unregister it a second time.
      endings::unregister_made_path(f.unfinished.c_str());
      f.unfinished.clear();
    }
}

void PcDos::close(int handle) {
  if (is_image_handle(handle)) return image_close(handle);
  OpenFile& f = file(handle);
  ::close(f.fd);
  // Closing makes a new file complete, so it is no longer removed when the process ends. The table
  // entry is erased last because f refers into it.
  if (!f.unfinished.empty()) endings::unregister_made_path(f.unfinished.c_str());
  files_.erase(handle);
}

void PcDos::delete_file(const std::string& path) {
  if (on_image(path)) return image_delete_file(path);
  Resolved r = resolve(path, true);
  if (!r.exists()) throw DosError(dos_code::file_not_found);
  if (r.is_directory() || (attributes_of(r.entry->st) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  // The entry itself is examined, without following a link, and before the unlink: afterwards its
  // size, type and link count could no longer be found by name.
  struct stat own{};
  if (::fstatat(r.parent.fd.get(), r.leaf.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) throw_errno(errno);
  forget_unfinished(r);
  if (::unlinkat(r.parent.fd.get(), r.leaf.c_str(), 0) != 0) throw_errno(errno);
  // A link goes, what it points to stays; a file's last name going frees its bytes.
  if (S_ISREG(own.st_mode) && own.st_nlink == 1) {
    give_back(r.drive, static_cast<uint64_t>(own.st_size));
    // The host may give the same file identity to a later file, which would otherwise inherit
    // these attributes.
    extra_attrs_.erase(file_id(own));
  }
}

void PcDos::rename_file(const std::string& from, const std::string& to) {
  if (on_image(from) || on_image(to)) return image_rename_file(from, to);
  Resolved a = resolve(from, true);
  Resolved b = resolve(to, true, Want::new_name);
  if (!a.exists()) throw DosError(dos_code::file_not_found);
  // DOS rename never replaces a file and never moves one between drives. A source with no parts
  // has no name to change.
  if (b.exists() || a.drive != b.drive || a.parts.empty()) throw DosError(dos_code::access_denied);
  forget_unfinished(a);
  // Whatever host entry holds the new name, DOS sees it or not, stays as it is.
  if (::renameat2(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str(), RENAME_NOREPLACE) == 0) return;
  // EINVAL and ENOSYS mean that the file system or kernel does not support RENAME_NOREPLACE; only
  // then is the plain rename below used. Every other error, such as EEXIST, is the real answer.
  if (errno != EINVAL && errno != ENOSYS) throw_errno(errno);
  struct stat st{};
  // Not following links lets this test also see a dangling link, which a following stat would
  // report as absent.
  if (::fstatat(b.parent.fd.get(), b.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) throw DosError(dos_code::access_denied);
  if (::renameat(a.parent.fd.get(), a.leaf.c_str(), b.parent.fd.get(), b.leaf.c_str()) != 0) throw_errno(errno);
}

DosStamp PcDos::file_stamp(int handle) {
  if (is_image_handle(handle)) return image_file_stamp(handle);
  struct stat st{};
  if (::fstat(file(handle).fd, &st) != 0) throw_errno(errno);
  return dos_stamp_from_time(st.st_mtime);
}

void PcDos::set_file_stamp(int handle, DosStamp stamp) {
  if (is_image_handle(handle)) return image_set_file_stamp(handle, stamp);
  OpenFile& f = file(handle);
  check_media(f.drive, true);
  struct timespec times[2];
  // The access and modification times both take the stamp; file_stamp reads back the modification
  // time.
  times[0].tv_sec = times[1].tv_sec = time_from_dos_stamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(f.fd, times) != 0) throw_errno(errno);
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
  // Other bits, such as directory or volume label, cannot be set by a caller and are dropped
  // without an error.
  attr &= file_attr::read_only | file_attr::hidden | file_attr::system | file_attr::archive;
  if (!dir) {
    // The mode of the very file resolved, through its descriptor.
    UniqueFd fd(open_beneath(r.root_fd, r.rel(), O_PATH));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw DosError(dos_code::access_denied);
    // Read-only takes away all three write bits, but clearing it returns only the owner's: 0664
    // becomes 0444, then 0644.
    const mode_t mode = (attr & file_attr::read_only) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
    // fchmod does not accept an O_PATH descriptor, so the mode is changed through its /proc name.
    // O_PATH is used because it needs no read or write permission on the file.
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd.get());
    if (::chmod(by_fd.c_str(), mode & 07777) != 0) throw_errno(errno);
  }
  const FileId id = file_id(r.entry->st);
  // A directory's mode is left alone, so its read-only bit has to be kept in the table. Defaults
  // need no entry: archive alone for a file, nothing for a directory. A file with archive cleared
  // is therefore stored as 0, not erased.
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
    // A figure of 5,000,000 gives 5,000,000 clusters of one byte. The total equals what is free,
    // and figures too large for 32 bits are held at the maximum.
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
  // f_bavail counts the space open to ordinary users, without the host's reserve for root. 1 GB
  // free gives 32,768 clusters; 10 GB would give 327,680 and is held at 65,535.
  out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / cluster, 65535));
  out.total_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster, 65535));
  return out;
}

}  // namespace platform::pc
