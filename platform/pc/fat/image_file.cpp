/*
 * Serves reads and writes of one byte range, the window, inside a regular image file that stays
 * locked while it is open. Positions given by callers count from the window's start; offset_ turns
 * them into file positions, and the cache is keyed by file block, so moving the window leaves it
 * valid. Reads go through block(), which loads whole blocks on demand. Writes go to the file first
 * and then patch the blocks already cached. check_unchanged() sets the cache against the file
 * itself to notice another program's writes.
 */
#include "platform/pc/fat/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/pc/volume/drive_volume.h"

namespace platform::pc::fat {

ImageFile::ImageFile(const std::filesystem::path& path, bool write_protected) {
  if (!write_protected) {
    // O_NONBLOCK keeps the open from hanging on something like a FIFO before the regular-file
    // check below can refuse it; the flag is cleared once the lock is held.
    fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // An image the user may not write is a write-protected diskette.
    if (!fd_.valid() && errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY)
      throw std::runtime_error(std::strerror(errno));
  }
  // Reached with no descriptor both when write protection was asked for and when the writable open
  // was refused, so either way the image ends up read-only.
  if (!fd_.valid()) {
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_.valid()) throw std::runtime_error(std::strerror(errno));
    read_only_ = true;
  }
  struct stat st{};
  if (::fstat(fd_.get(), &st) != 0) throw std::runtime_error(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("it is not a regular file");
  // Two writers would each allocate from a table the other changes: an image this PC
  // may write is held alone, one it only reads is shared with other readers.
  if (::flock(fd_.get(), (read_only_ ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
    throw std::runtime_error(errno == EWOULDBLOCK ? "another program is using it" : std::strerror(errno));
  ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
  // The size is taken once, here: later growth of the file stays out of reach.
  file_bytes_ = static_cast<uint64_t>(st.st_size);
  window_bytes_ = file_bytes_;
}

void ImageFile::set_window(uint64_t offset, uint64_t length) {
  // The offset is cut first, so the subtraction below cannot wrap. In a file of 1000 bytes, offset
  // 800 and length 500 give a window of 200 bytes.
  offset_ = std::min(offset, file_bytes_);
  window_bytes_ = std::min(length, file_bytes_ - offset_);
}

void ImageFile::check_range(uint64_t at, std::size_t bytes, bool writing) const {
  // Subtracting instead of adding at + bytes avoids overflow. An empty range exactly at the
  // window's end passes.
  if (at > window_bytes_ || bytes > window_bytes_ - at)
    throw VolumeFault(fault_code::sector_not_found, false,
                      std::string(writing ? "a write" : "a read") + " past the end of the image");
}

// The returned reference lasts only until the cache is next cleared, which another call to block()
// may do, so read() fetches it anew for each block.
const std::vector<uint8_t>& ImageFile::block(uint64_t index) {
  auto it = blocks_.find(index);
  if (it != blocks_.end()) return it->second;
  if (blocks_.size() >= blocks_kept) blocks_.clear();  // everything is written through: dropping loses nothing
  const uint64_t start = index * block_bytes;
  // The last block is short: in a file of 100000 bytes, block 1 starts at 65536 and holds 34464.
  // The inner min makes a block past the end empty instead of letting the size wrap.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::min(block_bytes, file_bytes_ - std::min(start, file_bytes_))));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw VolumeFault(fault_code::read_fault, false, std::string("reading the image: ") + std::strerror(errno));
    if (n == 0) {  // the file shrank under us
      bytes.resize(done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return blocks_.emplace(index, std::move(bytes)).first->second;
}

void ImageFile::read(uint64_t at, std::span<uint8_t> out) {
  check_range(at, out.size(), false);
  uint64_t pos = offset_ + at;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::vector<uint8_t>& b = block(pos / block_bytes);
    const uint64_t in_block = pos % block_bytes;
    // The range check used the size at opening, so this catches a block that came back short
    // because the file has shrunk since.
    if (in_block >= b.size()) throw VolumeFault(fault_code::sector_not_found, false, "a read past the end of the image");
    const std::size_t n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(b.size() - in_block));
    std::memcpy(out.data() + done, b.data() + in_block, n);
    done += n;
    pos += n;
  }
}

std::vector<uint8_t> ImageFile::read_head(uint64_t at, std::size_t bytes) {
  if (at >= file_bytes_) return {};
  std::vector<uint8_t> out(static_cast<std::size_t>(std::min<uint64_t>(bytes, file_bytes_ - at)));
  const uint64_t keep_offset = offset_, keep_window = window_bytes_;
  offset_ = 0;
  window_bytes_ = file_bytes_;
  read(at, out);
  offset_ = keep_offset;
  window_bytes_ = keep_window;
  return out;
}

void ImageFile::write(uint64_t at, std::span<const uint8_t> data) {
  // Both refusals come before the hook and the first byte, so a refused write leaves the file
  // untouched.
  check_range(at, data.size(), true);
  if (read_only_) throw VolumeFault(fault_code::write_fault, false, "the image is read-only");
  if (before_write) before_write();
  const uint64_t pos = offset_ + at;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd_.get(), data.data() + done, data.size() - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw VolumeFault(fault_code::write_fault, false, std::string("writing the image: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (after_write) after_write();
  // The cached blocks that hold the range take the new bytes.
  for (uint64_t p = pos; p < pos + data.size();) {
    const uint64_t index = p / block_bytes, in_block = p % block_bytes;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block_bytes - in_block, pos + data.size() - p));
    // Blocks not in the cache are not loaded for a write; a later read fetches them with the new
    // bytes.
    auto it = blocks_.find(index);
    if (it != blocks_.end()) {
      // A block cached while the file was cut short grows here, and the gap is filled with zeros,
      // as the file itself reads after a write past its end.
      if (it->second.size() < in_block + n) it->second.resize(in_block + n);
      std::memcpy(it->second.data() + in_block, data.data() + (p - pos), n);
    }
    p += n;
  }
}

void ImageFile::pread_all(uint64_t pos, std::span<uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw VolumeFault(fault_code::read_fault, false, std::string("reading the image: ") + std::strerror(errno));
    // Unlike block(), which keeps a short block, a fresh read must fill the whole span or fail.
    if (n == 0) throw VolumeFault(fault_code::general_failure, false, "another program has cut the image short");
    done += static_cast<std::size_t>(n);
  }
}

void ImageFile::read_fresh(uint64_t at, std::span<uint8_t> out) {
  check_range(at, out.size(), false);
  pread_all(offset_ + at, out);
}

void ImageFile::check_unchanged(uint64_t at, std::size_t bytes, std::size_t sector_bytes) {
  // The range is widened to whole sectors: with 512-byte sectors, 100 bytes at 700 compare 512 up
  // to 1024. sector_bytes must not be zero.
  const uint64_t from = at / sector_bytes * sector_bytes;
  const uint64_t to = std::min<uint64_t>(window_bytes_, (at + bytes + sector_bytes - 1) / sector_bytes * sector_bytes);
  if (to <= from) return;
  std::vector<uint8_t> now(static_cast<std::size_t>(to - from)), cached(now.size());
  // A block not yet cached is loaded from the file here, so only blocks read earlier can reveal an
  // older change.
  read(from, cached);
  read_fresh(from, now);
  if (now != cached) {
    // The cache goes before the hook runs, so anything the hook reads already comes from the file.
    blocks_.clear();
    if (on_changed) on_changed();
    throw VolumeFault(fault_code::general_failure, false, "another program has changed the image");
  }
}

void ImageFile::sync() {
  if (read_only_) return;
  // EINVAL means the file does not support syncing, which is not counted as a failed write.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL)
    throw VolumeFault(fault_code::write_fault, false, std::string("flushing the image: ") + std::strerror(errno));
}

}  // namespace platform::pc::fat
