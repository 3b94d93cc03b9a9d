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
#include "platform/pc/host_fs.h"

namespace platform::pc {
namespace fs = std::filesystem;

int PcDos::add_handle(OpenFile f) {
  for (int h = 5; h < 255; ++h) {
    if (files_.count(h)) continue;
    files_[h] = f;
    return h;
  }
  ::close(f.fd);
  throw DosError(dos_code::too_many_open_files);
}

PcDos::OpenFile& PcDos::file(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) throw DosError(dos_code::invalid_handle);
  return it->second;
}

int PcDos::open(const std::string& path, OpenMode mode) {
  Resolved r = resolve(path, mode.access != Access::read);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  if (host_is_directory(r.host)) throw DosError(dos_code::access_denied);
  if (mode.access != Access::read && (host_attributes(r.host) & file_attr::read_only))
    throw DosError(dos_code::access_denied);
  int flags = mode.access == Access::read ? O_RDONLY : mode.access == Access::write ? O_WRONLY : O_RDWR;
  if (!mode.inherit) flags |= O_CLOEXEC;
  int fd = ::open(r.host.c_str(), flags);
  if (fd < 0) throw_errno(errno);
  return add_handle({fd, r.drive, mode.access});
}

int PcDos::create(const std::string& path, uint8_t attr) {
  Resolved r = resolve(path, true);
  if (r.parts.empty() || has_wildcards(r.parts.back())) throw DosError(dos_code::path_not_found);
  if (r.exists && host_is_directory(r.host)) throw DosError(dos_code::access_denied);
  if (r.exists && (host_attributes(r.host) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  int fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno(errno, dos_code::path_not_found);
  extra_attrs_.erase(r.host);
  if (attr & (file_attr::hidden | file_attr::system))
    extra_attrs_[r.host] = static_cast<uint8_t>((attr & ~file_attr::read_only) | file_attr::archive);
  if (attr & file_attr::read_only) ::fchmod(fd, 0444);
  return add_handle({fd, r.drive, Access::read_write});
}

std::size_t PcDos::read(int handle, std::span<uint8_t> buffer) {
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
  OpenFile& f = file(handle);
  if (f.access == Access::read) throw DosError(dos_code::access_denied);
  check_media(f.drive, true);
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

uint32_t PcDos::seek(int handle, int64_t offset, SeekFrom from) {
  OpenFile& f = file(handle);
  int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f.fd, static_cast<off_t>(offset), whence);
  if (pos < 0) throw DosError(dos_code::access_denied);
  return static_cast<uint32_t>(pos);
}

void PcDos::close(int handle) {
  OpenFile& f = file(handle);
  ::close(f.fd);
  files_.erase(handle);
}

void PcDos::delete_file(const std::string& path) {
  Resolved r = resolve(path, true);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  if (host_is_directory(r.host) || (host_attributes(r.host) & file_attr::read_only)) throw DosError(dos_code::access_denied);
  if (::unlink(r.host.c_str()) != 0) throw_errno(errno);
  extra_attrs_.erase(r.host);
}

void PcDos::rename_file(const std::string& from, const std::string& to) {
  Resolved a = resolve(from, true);
  Resolved b = resolve(to, true);
  if (!a.exists) throw DosError(dos_code::file_not_found);
  if (b.exists || a.drive != b.drive) throw DosError(dos_code::access_denied);
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) throw_errno(errno);
}

DosStamp PcDos::file_stamp(int handle) {
  struct stat st{};
  if (::fstat(file(handle).fd, &st) != 0) throw_errno(errno);
  return dos_stamp_from_time(st.st_mtime);
}

void PcDos::set_file_stamp(int handle, DosStamp stamp) {
  OpenFile& f = file(handle);
  check_media(f.drive, true);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_from_dos_stamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::futimens(f.fd, times) != 0) throw_errno(errno);
}

uint8_t PcDos::file_attributes(const std::string& path) {
  Resolved r = resolve(path, false);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  return host_attributes(r.host);
}

void PcDos::set_file_attributes(const std::string& path, uint8_t attr) {
  Resolved r = resolve(path, true);
  if (!r.exists) throw DosError(dos_code::file_not_found);
  const bool dir = host_is_directory(r.host);
  attr &= file_attr::read_only | file_attr::hidden | file_attr::system | file_attr::archive;
  if (!dir) {
    struct stat st{};
    ::stat(r.host.c_str(), &st);
    mode_t mode = (attr & file_attr::read_only) ? (st.st_mode & ~mode_t{0222}) : (st.st_mode | S_IWUSR);
    ::chmod(r.host.c_str(), mode & 07777);
  }
  uint8_t kept = dir ? attr : static_cast<uint8_t>(attr & ~file_attr::read_only);
  if (kept == (dir ? 0 : file_attr::archive)) extra_attrs_.erase(r.host);
  else extra_attrs_[r.host] = kept;
}

DiskFree PcDos::free_space(uint8_t drive) {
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
  if (::statvfs(host_root(drive).c_str(), &vfs) != 0) throw DosError(dos_code::access_denied);
  // 32 KB clusters, at most 65,535 of them: a large host disk looks like a 2 GB FAT16 drive.
  constexpr uint64_t cluster = 64 * 512;
  out.sectors_per_cluster = 64;
  out.bytes_per_sector = 512;
  out.available_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_bavail} * vfs.f_frsize / cluster, 65535));
  out.total_clusters = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster, 65535));
  return out;
}

}  // namespace platform::pc
