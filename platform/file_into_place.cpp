#include "platform/file_into_place.h"

#include <algorithm>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_handle.h"

namespace platform {
namespace {

// Whether dest holds a file to replace; one DOS could not create over cannot be.
bool replaceable(Dos& dos, const std::string& dest) {
  uint8_t attr = 0;
  try {
    attr = dos.file_attributes(dest);
  } catch (const DosError& e) {
    if (e.code() == dos_code::file_not_found || e.code() == dos_code::path_not_found) return false;
    throw;
  }
  if (attr & (file_attr::read_only | file_attr::directory)) throw DosError(dos_code::access_denied);
  return true;
}

// Commits a closed file's bytes: it is opened again for the commit alone.
void commit_closed(Dos& dos, const std::string& path) {
  int handle = dos.open(path, OpenMode{Access::read_write, Sharing::deny_all, false});
  try {
    dos.commit_data(handle);
  } catch (...) {
    close_quietly(dos, handle);
    throw;
  }
  dos.close(handle);
}

}  // namespace

FileIntoPlace::FileIntoPlace(Dos& dos, std::string dest, const WorkNames& work_name, int names)
    : dos_(dos), dest_(std::move(dest)), work_name_(work_name), names_(names) {
  if (!make_where_free()) make();
}

FileIntoPlace::FileIntoPlace(Dos& dos, std::string dest, WorkNames work_name, int names, WhereFree)
    : dos_(dos), dest_(std::move(dest)), work_name_(std::move(work_name)), names_(names) {
  make_where_free();
}

bool FileIntoPlace::make_where_free() {
  try {
    handle_ = dos_.create_unnamed(dest_, file_attr::normal);
  } catch (const DosError& e) {
    if (e.code() != dos_code::file_exists && e.code() != dos_code::path_not_found) throw;
    taken_ = e.code() == dos_code::file_exists;
  }
  return handle_ >= 0;
}

void FileIntoPlace::make() {
  if (handle_ >= 0) return;
  // Where dest holds a file, a drive that can make one writes a file with no name that
  // takes the old file's place when whole (an image then needs no second entry).
  try {
    handle_ = dos_.create_replacement(dest_, file_attr::normal);
  } catch (const DosError& e) {
    if (e.code() != dos_code::file_not_found && e.code() != dos_code::path_not_found) throw;
  }
  if (handle_ >= 0) {
    replacing_ = true;
    return;
  }
  // Never over a file that is there: those are the user's.
  for (int n = 0; n < names_; ++n) {
    std::string path = work_name_(n);
    if (path == dest_) continue;
    try {
      handle_ = dos_.create_new(path, file_attr::normal);
      work_ = std::move(path);
      return;
    } catch (const DosError& e) {
      if (e.code() != dos_code::file_exists) throw;
    }
  }
  throw DosError(dos_code::file_exists);
}

void FileIntoPlace::place() {
  if (work_.empty()) {
    if (replacing_) dos_.replace_with_new_file(handle_, dest_);
    else dos_.name_new_file(handle_, dest_);
    done_ = true;
    dos_.close(handle_);
    handle_ = -1;
    return;
  }
  // A work file that is to take an old file's place has its bytes on the disk first,
  // committed while it is open still.
  if (taken_) dos_.commit_data(handle_);
  dos_.close(handle_);
  handle_ = -1;
  put_work_file_in_place();
  done_ = true;
}

// DOS renames only to a free name, which a new file takes at once; an old file gives
// its place in the same step as the work file takes it.
void FileIntoPlace::put_work_file_in_place() {
  if (taken_) {
    try {
      dos_.replace_file(work_, dest_);
      return;
    } catch (const DosError& e) {
      if (e.code() != dos_code::file_not_found) throw;  // the old file went meanwhile
    }
  }
  try {
    dos_.rename_file(work_, dest_);
    return;
  } catch (const DosError& e) {
    if (e.code() != dos_code::access_denied || !replaceable(dos_, dest_)) throw;
  }
  commit_closed(dos_, work_);
  dos_.replace_file(work_, dest_);
}

OldBytes::OldBytes(Dos& dos, const std::string& dest) : dos_(dos) {
  try {
    const uint8_t attr = dos_.file_attributes(dest);
    if (attr & (file_attr::read_only | file_attr::hidden | file_attr::system | file_attr::directory |
                file_attr::volume))
      return;
    handle_ = dos_.open(dest, OpenMode{Access::read, Sharing::deny_write, false});
    size_ = dos_.seek(handle_, 0, SeekFrom::end);
    dos_.seek(handle_, 0, SeekFrom::start);
  } catch (const DosError&) {
    close();
  }
}

bool OldBytes::follows(std::span<const uint8_t> bytes) {
  if (handle_ < 0) return false;
  if (bytes.size() > size_ - followed_) {
    close();
    return false;
  }
  try {
    while (!bytes.empty()) {
      buffer_.resize(std::min<std::size_t>(bytes.size(), 64 * 1024));
      const std::size_t n = dos_.read(handle_, buffer_);
      if (n == 0 || !std::equal(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n), bytes.begin())) {
        close();
        return false;
      }
      bytes = bytes.subspan(n);
      followed_ += static_cast<uint32_t>(n);
    }
  } catch (const DosError&) {
    close();
    return false;
  }
  return true;
}

bool OldBytes::same() {
  const bool whole = handle_ >= 0 && followed_ == size_;
  close();
  return whole;
}

void OldBytes::close() noexcept {
  close_quietly(dos_, handle_);
  buffer_.clear();
  buffer_.shrink_to_fit();
}

void FileIntoPlace::abandon() noexcept {
  if (done_) return;
  done_ = true;
  close_quietly(dos_, handle_);  // a file without a name goes when it is closed
  if (work_.empty()) return;
  try {
    dos_.delete_file(work_);
  } catch (const DosError&) {
  }
}

}  // namespace platform
