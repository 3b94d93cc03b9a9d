#pragma once
// Where a FAT volume keeps what: read from the boot sector's BIOS parameter block,
// every field read little-endian and checked, or for the DOS 1.x diskettes that
// have none, from the image's size and the media byte at the start of the FAT.
// FAT32 is known by its parameter block (no 16-bit FAT size, no fixed root), as
// DOS 7.1 and fsck.fat know it; FAT12 and FAT16 by their cluster count.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::pc::fat {

struct Geometry {
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_cluster = 1;
  uint32_t reserved_sectors = 1;
  uint32_t fat_count = 2;
  uint32_t root_entries = 224;  // 0 on FAT32, whose root is a chain of clusters
  uint32_t total_sectors = 0;
  uint32_t sectors_per_fat = 0;
  uint8_t media = 0xF0;
  int fat_bits = 12;           // 12, 16 or 32
  uint32_t cluster_count = 0;  // data clusters, numbered 2 to cluster_count + 1
  std::string boot_label;      // the label of the extended boot record, "" when none
  // FAT32 only: the root's first cluster, the FSInfo sector (0: none), and the one
  // FAT in use when the copies are not kept mirrored (else every copy is written).
  uint32_t root_cluster = 0;
  uint32_t fs_info_sector = 0;
  std::optional<uint32_t> active_fat;

  uint64_t cluster_bytes() const { return uint64_t{bytes_per_sector} * sectors_per_cluster; }
  uint64_t fat_offset(uint32_t copy) const {
    return (uint64_t{reserved_sectors} + uint64_t{copy} * sectors_per_fat) * bytes_per_sector;
  }
  uint64_t fat_bytes() const { return uint64_t{sectors_per_fat} * bytes_per_sector; }
  uint64_t root_offset() const { return fat_offset(fat_count); }
  uint64_t root_bytes() const { return uint64_t{root_entries} * 32; }
  uint64_t data_offset() const;
  uint64_t volume_bytes() const { return uint64_t{total_sectors} * bytes_per_sector; }
  uint64_t cluster_offset(uint32_t cluster) const { return data_offset() + (cluster - 2) * cluster_bytes(); }
  uint32_t last_cluster() const { return cluster_count + 1; }
};

// The geometry of the volume whose first sector is boot (at least 512 bytes, more
// when the FAT's first sector follows for the DOS 1.x case), volume_bytes long;
// nothing with why set when it is no FAT12 or FAT16 volume this PC can use.
std::optional<Geometry> read_geometry(std::span<const uint8_t> boot, uint64_t volume_bytes, std::string& why);

// Where the volume of a hard-disk image lies: all of it for a bare volume, else the
// first FAT partition of the master boot record (never past the partition's end, so
// that nothing written reaches a partition after it). Nothing with why set when
// there is none.
struct VolumePlace {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};
// read_sector gives the 512 bytes at an offset of the image (fewer past its end).
std::optional<VolumePlace> find_volume(const std::function<std::vector<uint8_t>(uint64_t)>& read_sector,
                                       uint64_t image_bytes, std::string& why);

}  // namespace platform::pc::fat
