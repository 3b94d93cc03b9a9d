#pragma once
// An image file as the FAT volume sees it: the bytes of one volume inside the file
// (all of a diskette image, a partition of a hard-disk image), read through a cache
// of blocks (each block read once) and written through at once. Nothing outside the
// window is ever read or written; a read past the file's end is a fault.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pc/host/beneath.h"

namespace platform::pc::fat {

class ImageFile {
 public:
  // Opens the image for reading and writing, or for reading only when asked or when
  // the user may not write it. Throws std::runtime_error saying why it cannot be used.
  ImageFile(const std::filesystem::path& path, bool write_protected);

  bool read_only() const { return read_only_; }
  uint64_t file_bytes() const { return file_bytes_; }
  // The volume inside the file: from offset, length bytes at most (cut at the file's end).
  void set_window(uint64_t offset, uint64_t length);
  uint64_t window_bytes() const { return window_bytes_; }

  // Within the window; a range past it throws VolumeFault (sector not found), a host
  // error a read or write fault.
  void read(uint64_t at, std::span<uint8_t> out);
  void write(uint64_t at, std::span<const uint8_t> data);
  // The bytes as the file holds them now, past the cache.
  void read_fresh(uint64_t at, std::span<uint8_t> out);
  // Throws VolumeFault (general failure) when the file no longer holds what the cache
  // does in the sectors of the range: another program wrote there. The cache is then
  // dropped, so that what the PC reads next is what the file holds.
  void check_unchanged(uint64_t at, std::size_t bytes, std::size_t sector_bytes);
  // Runs when a check finds the file changed, before the fault is thrown.
  std::function<void()> on_changed;
  // Forgets every cached block: what is read next comes from the file.
  void drop_cache() { blocks_.clear(); }
  // What was written reaches the disk that holds the image file.
  void sync();
  // Run before and after each write reaches the image file: tests end the process there.
  std::function<void()> before_write, after_write;
  // Bytes of the file outside any window (the boot sector, partition tables), fewer
  // past its end.
  std::vector<uint8_t> read_head(uint64_t at, std::size_t bytes);

 private:
  static constexpr uint64_t block_bytes = 64 * 1024;
  static constexpr std::size_t blocks_kept = 1024;  // 64 MB of cache at most
  const std::vector<uint8_t>& block(uint64_t index);
  void check_range(uint64_t at, std::size_t bytes, bool writing) const;
  void pread_all(uint64_t pos, std::span<uint8_t> out);

  UniqueFd fd_;
  bool read_only_ = false;
  uint64_t file_bytes_ = 0;
  uint64_t offset_ = 0;
  uint64_t window_bytes_ = 0;
  std::unordered_map<uint64_t, std::vector<uint8_t>> blocks_;  // by file block index
};

}  // namespace platform::pc::fat
