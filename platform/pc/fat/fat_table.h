#pragma once
// The file allocation table, held in memory as the copy in use reads, and written
// through to every copy in step: a change is made in memory, then flush writes the
// changed range to copy 1, then to copy 2, so the copies differ only while a flush
// is under way (a start that finds them apart after a kill copies the first over
// the others). Before it writes, the table checks that the image still holds what
// it read there: another program (mtools takes no lock) may have allocated since.
// On FAT32 the FSInfo sector's free count is marked unknown before the first change
// and written true again when the volume is flushed, so it is never wrong.
#include <cstdint>
#include <functional>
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
  // The FSInfo sector made true again (after flush, when the volume is flushed).
  void settle();
  // What a kill leaves set right: the FAT in use copied over the others where they
  // differ (a kill in the middle of a flush), the FSInfo free count made true where
  // it is not. A read-only image is left as it is.
  void mend_after_kill();

  uint32_t end_mark() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
  bool is_end(uint32_t value) const { return value >= end_mark() - 7; }
  bool is_bad(uint32_t value) const { return value == end_mark() - 8; }
  bool in_range(uint32_t cluster) const { return cluster >= 2 && cluster <= last_; }

  // The clusters of the chain from first, each checked: in range, neither free nor
  // bad, none twice (a loop), at most the volume's clusters. Throws VolumeFault
  // (damaged table) naming what is wrong.
  std::vector<uint32_t> chain(uint32_t first) const;

  // Free clusters, at most count of them, lowest first from the last one taken;
  // only clusters that lie inside the image are given out. Throws VolumeFault when
  // another program changed the FAT where they are.
  std::vector<uint32_t> find_free(std::size_t count);
  // The cluster find_free(1) would give now (0 when none is free); nothing taken.
  uint32_t next_free() const;
  uint32_t free_count() const { return free_; }
  // Runs when the image's FAT is found changed by another program, before the fault
  // is thrown.
  std::function<void()> on_changed;
  // The table read again from the image (the image's cache dropped first), changes
  // not yet flushed forgotten.
  void reload();

 private:
  uint64_t copy_offset(uint32_t copy) const;
  // Throws VolumeFault unless the image's FAT in use holds, from byte `from` to byte
  // `to`, what this table last read or wrote there.
  void check_unchanged(std::size_t from, std::size_t to);
  void write_fs_info(uint32_t free_count, uint32_t next);
  void read_table();

  ImageFile& image_;
  Geometry g_;
  int bits_ = 12;
  uint32_t last_ = 0;
  uint32_t usable_last_ = 0;  // the last cluster whose bytes lie inside the image
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> on_disk_;  // what the image holds in the FAT in use, as last read or written
  std::size_t dirty_low_ = SIZE_MAX, dirty_high_ = 0;
  uint32_t free_ = 0;
  uint32_t hint_ = 2;
  bool fs_info_ = false;       // the volume has a sound FSInfo sector
  bool fs_info_true_ = true;   // it holds the true count (else "unknown")
};

}  // namespace platform::pc::fat
