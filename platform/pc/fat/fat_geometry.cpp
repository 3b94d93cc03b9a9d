/*
 * Works out a FAT volume's layout from its first bytes, and finds the volume within a partitioned
 * hard-disk image. read_geometry takes either the parameter block, through from_bpb, or a row of
 * the old diskette table; both ways end in finish, which settles the FAT width and refuses a
 * layout that does not add up. find_volume first tries the image as a bare volume and then walks
 * the partition tables. It gives only the place of a partition: the boot sector in there is still
 * to be read with read_geometry. A refusal comes back as an empty optional, with the reason in
 * why.
 */
#include "platform/pc/fat/fat_geometry.h"

#include <algorithm>
#include <array>

namespace platform::pc::fat {
namespace {

uint32_t le16(std::span<const uint8_t> b, std::size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; }
uint32_t le32(std::span<const uint8_t> b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero needs
// its own test, as it would pass.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The DOS 1.x diskettes, known by their size: no parameter block, the media byte
// at the start of the FAT.
struct OldDiskette {
  uint64_t bytes;
  uint8_t media;
  uint32_t sectors_per_cluster, root_entries, sectors_per_fat;
};
// The sizes all differ, so the size alone picks the row and the media byte then only confirms it.
constexpr std::array<OldDiskette, 4> old_diskettes{{
    {160 * 1024, 0xFE, 1, 64, 1},
    {180 * 1024, 0xFC, 1, 64, 2},
    {320 * 1024, 0xFF, 2, 112, 1},
    {360 * 1024, 0xFD, 2, 112, 2},
}};

bool has_jump(std::span<const uint8_t> b) { return b[0] == 0xE9 || b[0] == 0xEB; }

// Finishes a geometry: the FAT type from the cluster count (FAT32 from the parameter
// block), everything in range.
bool finish(Geometry& g, uint64_t volume_bytes, bool fat32, std::string& why) {
  // Expects the sector and cluster sizes to be nonzero, as they are divided by below; from_bpb
  // checks them before it calls.
  if (g.total_sectors == 0 || g.sectors_per_fat == 0 || (!fat32 && g.root_entries == 0)) {
    why = "its boot sector gives zero sectors, FAT sectors or root entries";
    return false;
  }
  if (fat32 && g.root_entries != 0) {
    why = "its boot sector gives a FAT32 volume a root directory of fixed size";
    return false;
  }
  // The root must fill whole sectors: 224 entries take 7168 bytes, 14 sectors of 512, while 100
  // entries take 3200 bytes and are refused.
  if (g.root_entries > 4096 || g.root_entries * 32 % g.bytes_per_sector != 0) {
    why = "its root directory of " + std::to_string(g.root_entries) + " entries is of no usable size";
    return false;
  }
  const uint64_t data = g.data_offset();
  // Must come before the cluster count, whose unsigned subtraction would otherwise wrap round to a
  // huge number.
  if (data >= g.volume_bytes()) {
    why = "its FATs and root directory leave no room for data";
    return false;
  }
  // Only the part before the data has to be present. An image that ends within the data is
  // accepted here, and FatTable then limits which clusters it hands out.
  if (data > volume_bytes) {
    why = "the image ends before its root directory does (truncated)";
    return false;
  }
  // Rounded down: sectors at the end that do not fill a cluster belong to none.
  const uint64_t clusters = (g.volume_bytes() - data) / g.cluster_bytes();
  if (clusters == 0) {
    why = "it has no data clusters";
    return false;
  }
  // 65524 clusters end at number 65525 (FFF5h), which stays below the FAT16 marks for bad clusters
  // and chain ends from FFF7h up.
  if (!fat32 && clusters >= 65525) {
    why = "its boot sector gives a FAT16 volume " + std::to_string(clusters) + " clusters, more than FAT16 can number";
    return false;
  }
  // The same margin for FAT32: the highest number allowed is 0FFFFFF5h, below the bad mark
  // 0FFFFFF7h.
  if (fat32 && clusters > 0x0FFFFFF5 - 1) {
    why = "its boot sector gives " + std::to_string(clusters) + " clusters, more than FAT32 can number";
    return false;
  }
  g.cluster_count = static_cast<uint32_t>(clusters);
  // FAT32 is settled by the parameter block, so a small FAT32 volume stays one whatever its count.
  // Otherwise 4084 clusters make FAT12 and 4085 make FAT16.
  g.fat_bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
  const uint64_t entries = uint64_t{g.cluster_count} + 2;
  // Entries 0 and 1 stand for no cluster but take up room. A 1.44 MB diskette with 2847 clusters
  // has 2849 entries, so 4273 + 1 = 4274 bytes, which fit its 9 sectors (4608). FatTable reads
  // entries without a bounds check and depends on this test.
  const uint64_t fat_needs = g.fat_bits == 12 ? entries * 3 / 2 + 1 : entries * static_cast<uint64_t>(g.fat_bits / 8);
  if (g.fat_bytes() < fat_needs) {
    why = "its FAT of " + std::to_string(g.sectors_per_fat) + " sectors is too small for " + std::to_string(clusters) +
          " clusters";
    return false;
  }
  if (fat32 && (g.root_cluster < 2 || g.root_cluster > g.last_cluster())) {
    why = "its root directory starts at cluster " + std::to_string(g.root_cluster) + ", outside the volume";
    return false;
  }
  // The number comes from four bits and can be up to 15, so it is checked before it is used to
  // find a copy.
  if (fat32 && g.active_fat && *g.active_fat >= g.fat_count) {
    why = "its boot sector names FAT " + std::to_string(*g.active_fat + 1) + " of " + std::to_string(g.fat_count) +
          " as the one in use";
    return false;
  }
  // The sector only holds hints, so a bad place costs the volume just those and not its use.
  if (g.fs_info_sector != 0 && (g.fs_info_sector >= g.reserved_sectors)) g.fs_info_sector = 0;  // not where it can be
  return true;
}

std::optional<Geometry> from_bpb(std::span<const uint8_t> b, uint64_t volume_bytes, std::string& why) {
  Geometry g;
  g.bytes_per_sector = le16(b, 11);
  g.sectors_per_cluster = b[13];
  g.reserved_sectors = le16(b, 14);
  g.fat_count = b[16];
  g.root_entries = le16(b, 17);
  g.total_sectors = le16(b, 19);
  g.media = b[21];
  g.sectors_per_fat = le16(b, 22);
  // The 16-bit field is 0 when the count is in the 32-bit one, as for volumes of more than 65535
  // sectors.
  if (g.total_sectors == 0) g.total_sectors = le32(b, 32);
  // FAT32: the FAT's size, the root's cluster and the FSInfo sector in a longer block.
  const bool fat32 = g.sectors_per_fat == 0 && g.root_entries == 0;
  std::size_t ebr = 36;  // where the extended boot record lies
  if (fat32) {
    g.sectors_per_fat = le32(b, 36);
    const uint32_t flags = le16(b, 40);
    // Bit 7 turns mirroring off and the low four bits name the copy in use: 81h means the second
    // copy alone. Without bit 7 active_fat stays empty.
    if (flags & 0x80) g.active_fat = flags & 0x0F;
    if (le16(b, 42) != 0) {
      why = "its FAT32 boot sector is of version " + std::to_string(le16(b, 42) >> 8) + "." +
            std::to_string(le16(b, 42) & 0xFF) + ", which DOS does not know";
      return std::nullopt;
    }
    g.root_cluster = le32(b, 44);
    g.fs_info_sector = le16(b, 48);
    if (g.fs_info_sector == 0xFFFF) g.fs_info_sector = 0;
    ebr = 64;
  }
  if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || !power_of_two(g.bytes_per_sector)) {
    why = "its boot sector gives " + std::to_string(g.bytes_per_sector) + " bytes per sector";
    return std::nullopt;
  }
  // Caps a cluster at 64 KB: 128 sectors of 512 bytes pass, 128 of 1024 do not.
  if (!power_of_two(g.sectors_per_cluster) || g.cluster_bytes() > 64 * 1024) {
    why = "its boot sector gives " + std::to_string(g.sectors_per_cluster) + " sectors per cluster";
    return std::nullopt;
  }
  if (g.reserved_sectors == 0 || g.fat_count == 0 || g.fat_count > 2) {
    why = "its boot sector gives " + std::to_string(g.reserved_sectors) + " reserved sectors and " +
          std::to_string(g.fat_count) + " FATs";
    return std::nullopt;
  }
  // The signature is at byte 38, or 66 on FAT32, and the label at 43 or 71. "NO NAME" is the usual
  // filler and counts as no label.
  if (b[ebr + 2] == 0x29) {  // the extended boot record: serial number, label, type
    std::string label(reinterpret_cast<const char*>(b.data() + ebr + 7), 11);
    label.erase(label.find_last_not_of(' ') + 1);
    if (label != "NO NAME") g.boot_label = label;
  }
  if (!finish(g, volume_bytes, fat32, why)) return std::nullopt;
  return g;
}

bool is_fat_partition(uint8_t type) {
  // FAT12, FAT16 below 32 MB, FAT16, FAT32 (CHS and LBA), FAT16 (LBA)
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}
bool is_extended_partition(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::optional<VolumePlace> partition_place(std::span<const uint8_t> entry, uint64_t base, uint64_t image_bytes,
                                           std::string& why) {
  const uint64_t start = base + uint64_t{le32(entry, 8)} * 512;
  const uint64_t length = uint64_t{le32(entry, 12)} * 512;
  // A start past the image is refused first, so that the subtraction below cannot wrap.
  if (le32(entry, 8) == 0 || start >= image_bytes || length == 0) {
    why = "its first FAT partition lies outside the image";
    return std::nullopt;
  }
  // Cut to what the image holds: a partition of 100 MB in an image that ends 60 MB after its start
  // gives 60 MB.
  return VolumePlace{start, std::min(length, image_bytes - start)};
}

bool is_boot_record(std::span<const uint8_t> s) { return s.size() >= 512 && s[510] == 0x55 && s[511] == 0xAA; }

}  // namespace

uint64_t Geometry::data_offset() const {
  // Rounds the root up to whole sectors. On FAT32 root_bytes is 0, so the data follows the FATs at
  // once. A 1.44 MB diskette has 1 + 2 * 9 + 14 = 33 sectors before its data, so offset 16896.
  return root_offset() + (root_bytes() + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
}

std::optional<Geometry> read_geometry(std::span<const uint8_t> boot, uint64_t volume_bytes, std::string& why) {
  if (boot.size() < 512) {
    why = "it is too small to hold a boot sector";
    return std::nullopt;
  }
  // A sector with a jump and a sector size is judged by its block alone; if that fails, the
  // diskette table is not tried.
  if (has_jump(boot) && le16(boot, 11) != 0) return from_bpb(boot, volume_bytes, why);
  for (const auto& old : old_diskettes) {
    if (old.bytes != volume_bytes) continue;
    // The FAT starts in the second sector with the media byte and two FFh.
    if (boot.size() < 515 || boot[512] != old.media || boot[513] != 0xFF || boot[514] != 0xFF) break;
    // Sector size, one reserved sector and two FATs are the defaults of Geometry and hold for all
    // four rows.
    Geometry g;
    g.sectors_per_cluster = old.sectors_per_cluster;
    g.root_entries = old.root_entries;
    g.sectors_per_fat = old.sectors_per_fat;
    g.total_sectors = static_cast<uint32_t>(old.bytes / 512);
    g.media = old.media;
    if (!finish(g, volume_bytes, false, why)) return std::nullopt;
    return g;
  }
  why = "it has no FAT boot sector (and is no DOS 1.x diskette of 160, 180, 320 or 360 KB)";
  return std::nullopt;
}

std::optional<VolumePlace> find_volume(const std::function<std::vector<uint8_t>(uint64_t)>& read_sector,
                                       uint64_t image_bytes, std::string& why) {
  const std::vector<uint8_t> first = read_sector(0);
  if (first.size() < 512) {
    why = "it is too small to hold a boot sector";
    return std::nullopt;
  }
  std::string bare_why;
  // The bare volume is tried first because its boot sector ends in 55 AA too and would pass for a
  // partition table.
  if (read_geometry(first, image_bytes, bare_why)) return VolumePlace{0, image_bytes};
  if (!is_boot_record(first)) {
    why = bare_why;
    return std::nullopt;
  }
  // The table's four entries of 16 bytes start at byte 446 and end just before the signature at
  // 510.
  const auto entry = [](std::span<const uint8_t> sector, std::size_t i) { return sector.subspan(446 + 16 * i, 16); };
  // A primary FAT partition first, as DOS gives C: to it.
  std::optional<std::size_t> extended;
  for (std::size_t i = 0; i < 4; ++i) {
    const uint8_t type = entry(first, i)[4];
    // The first FAT entry decides: if it lies outside the image the search fails, without a look
    // at later ones.
    if (is_fat_partition(type)) return partition_place(entry(first, i), 0, image_bytes, why);
    if (is_extended_partition(type) && !extended) extended = i;
  }
  if (extended) {
    // The logical drives: a chain of boot records, each giving one partition (relative
    // to itself) and the next record (relative to the extended partition's start).
    const uint64_t ext_start = uint64_t{le32(entry(first, *extended), 8)} * 512;
    uint64_t record = ext_start;
    for (int n = 0; n < 128 && record != 0 && record < image_bytes; ++n) {
      const std::vector<uint8_t> ebr = read_sector(record);
      if (!is_boot_record(ebr)) break;
      if (is_fat_partition(entry(ebr, 0)[4])) return partition_place(entry(ebr, 0), record, image_bytes, why);
      // An unused second entry ends the chain.
      if (!is_extended_partition(entry(ebr, 1)[4]) || le32(entry(ebr, 1), 8) == 0) break;
      // With the extended partition at sector 2048 and 4096 in the entry, the next record is at
      // sector 6144, wherever the present record lies.
      const uint64_t next = ext_start + uint64_t{le32(entry(ebr, 1), 8)} * 512;
      if (next <= record) break;  // the chain goes forward or not at all (no loop)
      record = next;
    }
  }
  // A boot sector with a parameter block is a volume that failed its check: that is
  // what is wrong with it, not a missing partition.
  why = has_jump(first) && le16(first, 11) != 0 ? bare_why : "its partition table has no FAT partition, primary or logical";
  return std::nullopt;
}

}  // namespace platform::pc::fat
