#pragma once
// The file allocation table, held in memory as the first copy reads, and written
// through to every copy in step: a change is made in memory, then flush writes the
// changed range to copy 1, then to copy 2, so the copies differ only while a flush
// is under way.
#include <cstdint>
#include <vector>

#include "platform/pc/fat/fat_geometry.h"
#include "platform/pc/fat/image_file.h"

namespace platform::pc::fat {

class FatTable {
 public:
  FatTable(ImageFile& image, const Geometry& geometry);

  uint32_t get(uint32_t cluster) const;
  void set(uint32_t cluster, uint32_t value);
  // Writes what changed since the last flush to every copy.
  void flush();

  uint32_t end_mark() const { return bits_ == 12 ? 0xFFF : 0xFFFF; }
  bool is_end(uint32_t value) const { return value >= (bits_ == 12 ? 0xFF8u : 0xFFF8u); }
  bool is_bad(uint32_t value) const { return value == (bits_ == 12 ? 0xFF7u : 0xFFF7u); }
  bool in_range(uint32_t cluster) const { return cluster >= 2 && cluster <= last_; }

  // The clusters of the chain from first, each checked: in range, neither free nor
  // bad, none twice (a loop), at most the volume's clusters. Throws VolumeFault
  // (damaged table) naming what is wrong.
  std::vector<uint32_t> chain(uint32_t first) const;

  // Free clusters, at most count of them, lowest first from the last one taken;
  // only clusters that lie inside the image are given out.
  std::vector<uint32_t> find_free(std::size_t count);
  uint32_t free_count() const { return free_; }

 private:
  ImageFile& image_;
  Geometry g_;
  int bits_ = 12;
  uint32_t last_ = 0;
  uint32_t usable_last_ = 0;  // the last cluster whose bytes lie inside the image
  std::vector<uint8_t> bytes_;
  std::size_t dirty_low_ = SIZE_MAX, dirty_high_ = 0;
  uint32_t free_ = 0;
  uint32_t hint_ = 2;
};

}  // namespace platform::pc::fat
