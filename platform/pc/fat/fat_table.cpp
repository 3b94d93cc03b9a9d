/*
 * Holds one copy of the FAT in memory and answers which cluster follows which and which are free.
 * Changes go into bytes_ by set and reach the image only with flush, which first compares the
 * image with on_disk_, the table as last read or written here, to notice a change by another
 * program. settle flushes and then makes the FSInfo hints true again. mend_after_kill brings those
 * hints and the other FAT copies back into line after a run that was cut short.
 */
#include "platform/pc/fat/fat_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/pc/volume/drive_volume.h"

namespace platform::pc::fat {
namespace {

uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void put32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t fs_info_lead = 0x41615252, fs_info_struct = 0x61417272, fs_info_trail = 0xAA550000;
// FSInfo's own value for a count or a next cluster that is not known.
constexpr uint32_t unknown = 0xFFFFFFFF;

}  // namespace

FatTable::FatTable(ImageFile& image, const Geometry& geometry)
    : image_(image), g_(geometry), bits_(geometry.fat_bits), last_(geometry.last_cluster()) {
  const uint64_t window = image_.window_bytes();
  // 1 means that no cluster can be handed out, as the first is number 2. With 10240 bytes of the
  // window after the data offset and clusters of 1024, clusters 2 to 11 can be.
  usable_last_ = 1;
  if (window > g_.data_offset())
    usable_last_ = static_cast<uint32_t>(std::min<uint64_t>(last_, 1 + (window - g_.data_offset()) / g_.cluster_bytes()));
  read_table();
  if (g_.fs_info_sector != 0) {
    std::array<uint8_t, 512> s{};
    image_.read(uint64_t{g_.fs_info_sector} * g_.bytes_per_sector, s);
    // All three signatures must match; otherwise the sector is taken for something else and never
    // written.
    fs_info_ = le32(s, 0) == fs_info_lead && le32(s, 484) == fs_info_struct && le32(s, 508) == fs_info_trail;
  }
}

uint64_t FatTable::copy_offset(uint32_t copy) const { return g_.fat_offset(copy); }

void FatTable::read_table() {
  bytes_.resize(static_cast<std::size_t>(g_.fat_bytes()));
  image_.read(copy_offset(g_.active_fat.value_or(0)), bytes_);
  on_disk_ = bytes_;
  // Only clusters that can be handed out are counted, the same limit that set keeps to.
  free_ = 0;
  for (uint32_t c = 2; c <= usable_last_; ++c)
    if (get(c) == 0) ++free_;
  hint_ = 2;
  // Low above high is the empty range, which flush takes as nothing to write.
  dirty_low_ = SIZE_MAX;
  dirty_high_ = 0;
}

// Changes not yet flushed are lost: read_table overwrites bytes_ and empties the dirty range.
void FatTable::reload() {
  image_.drop_cache();
  read_table();
}

// Does not check the cluster: it must be at most last_, for which the geometry has made sure of
// the table's size.
uint32_t FatTable::get(uint32_t cluster) const {
  if (bits_ == 32) return le32(bytes_, std::size_t{cluster} * 4) & 0x0FFFFFFF;
  if (bits_ == 16) {
    const std::size_t at = std::size_t{cluster} * 2;
    return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8;
  }
  // Two FAT12 entries share three bytes. With 34 12 56 at bytes 6 to 8, cluster 4 is 1234h & FFFh
  // = 234h and cluster 5, read from byte 7, is 5612h >> 4 = 561h.
  const std::size_t at = std::size_t{cluster} * 3 / 2;
  const uint32_t pair = uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8;
  return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

void FatTable::set(uint32_t cluster, uint32_t value) {
  const uint32_t old = get(cluster);
  if (cluster <= usable_last_) {
    if (old == 0 && value != 0) --free_;
    if (old != 0 && value == 0) ++free_;
  }
  std::size_t at = 0, bytes = 2;
  if (bits_ == 32) {
    at = std::size_t{cluster} * 4;
    bytes = 4;
    // The top four bits are reserved: they keep what they hold.
    put32(bytes_, at, (le32(bytes_, at) & 0xF0000000) | (value & 0x0FFFFFFF));
  } else if (bits_ == 16) {
    at = std::size_t{cluster} * 2;
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  } else {
    at = std::size_t{cluster} * 3 / 2;
    // The shared middle byte keeps the neighbour's half: an odd cluster writes its upper four
    // bits, an even one the lower four.
    if (cluster & 1) {
      bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
      bytes_[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      bytes_[at] = static_cast<uint8_t>(value);
      bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
  // One range spans all changes since the last flush, with the unchanged bytes between them.
  dirty_low_ = std::min(dirty_low_, at);
  dirty_high_ = std::max(dirty_high_, at + bytes);
  // Going back to the lowest freed cluster lets the next search start there.
  if (value == 0 && cluster < hint_) hint_ = cluster;
}

void FatTable::check_unchanged(std::size_t from, std::size_t to) {
  if (from >= to) return;
  // Whole sectors: another program writes them whole.
  const std::size_t sector = g_.bytes_per_sector;
  // With sectors of 512 bytes, a change to bytes 700 to 701 compares bytes 512 to 1023.
  from = from / sector * sector;
  to = std::min(bytes_.size(), (to + sector - 1) / sector * sector);
  std::vector<uint8_t> now(to - from);
  image_.read_fresh(copy_offset(g_.active_fat.value_or(0)) + from, now);
  // Compared with on_disk_ and not bytes_, which already holds our own changes.
  if (std::memcmp(now.data(), on_disk_.data() + from, now.size()) != 0) {
    if (on_changed) on_changed();
    throw VolumeFault(fault_code::general_failure, false, "another program has changed the image's FAT");
  }
}

void FatTable::write_fs_info(uint32_t free_count, uint32_t next) {
  std::array<uint8_t, 8> fields{};
  put32(fields, 0, free_count);
  put32(fields, 4, next);
  image_.write(uint64_t{g_.fs_info_sector} * g_.bytes_per_sector + 488, fields);
}

void FatTable::flush() {
  if (dirty_low_ >= dirty_high_) return;
  check_unchanged(dirty_low_, dirty_high_);
  // The free count is unknown from before the first change until the volume settles.
  if (fs_info_ && fs_info_true_ && !image_.read_only()) {
    write_fs_info(unknown, unknown);
    fs_info_true_ = false;
  }
  const std::span<const uint8_t> changed(bytes_.data() + dirty_low_, dirty_high_ - dirty_low_);
  // Copy 0 goes first, so a run killed between copies leaves a later one behind, which
  // mend_after_kill rewrites from the first.
  for (uint32_t copy = 0; copy < g_.fat_count; ++copy)
    if (!g_.active_fat || *g_.active_fat == copy) image_.write(copy_offset(copy) + dirty_low_, changed);
  // Only after the writes, so that the next check compares with what the image now holds.
  std::copy(changed.begin(), changed.end(), on_disk_.begin() + static_cast<std::ptrdiff_t>(dirty_low_));
  dirty_low_ = SIZE_MAX;
  dirty_high_ = 0;
}

void FatTable::settle() {
  flush();
  if (!fs_info_ || fs_info_true_ || image_.read_only()) return;
  // The hint lies one past the end once find_free has handed out the last cluster, and is then no
  // valid number to store.
  write_fs_info(free_, hint_ <= usable_last_ ? hint_ : unknown);
  fs_info_true_ = true;
}

void FatTable::mend_after_kill() {
  if (image_.read_only()) return;
  if (fs_info_) {
    std::array<uint8_t, 4> count{};
    image_.read(uint64_t{g_.fs_info_sector} * g_.bytes_per_sector + 488, count);
    // A count left unknown by a killed run never equals free_, so settle writes it anew.
    if (le32(count, 0) != free_) fs_info_true_ = false;
    settle();
  }
  // Without mirroring the other copies are not kept up, so a difference there is no damage.
  if (g_.active_fat) return;
  std::vector<uint8_t> other(bytes_.size());
  for (uint32_t copy = 1; copy < g_.fat_count; ++copy) {
    image_.read(copy_offset(copy), other);
    if (other == on_disk_) continue;
    const std::size_t sector = g_.bytes_per_sector;
    for (std::size_t at = 0; at < other.size(); at += sector) {
      const std::size_t n = std::min(sector, other.size() - at);
      if (std::memcmp(other.data() + at, on_disk_.data() + at, n) != 0)
        image_.write(copy_offset(copy) + at, std::span<const uint8_t>(on_disk_.data() + at, n));
    }
  }
}

// Gives the clusters in chain order: if 5 leads to 9 and 9 holds an end mark, the result is 5, 9.
// Since no cluster may come twice, even a damaged table cannot make it run on.
std::vector<uint32_t> FatTable::chain(uint32_t first) const {
  std::vector<uint32_t> out;
  std::vector<bool> seen;
  uint32_t c = first;
  for (;;) {
    if (!in_range(c))
      throw VolumeFault(fault_code::general_failure, true, "a chain leads to cluster " + std::to_string(c) +
                                                               ", past the end of the volume");
    if (seen.empty()) seen.resize(last_ + 1);
    if (seen[c]) throw VolumeFault(fault_code::general_failure, true, "a chain loops at cluster " + std::to_string(c));
    seen[c] = true;
    out.push_back(c);
    const uint32_t next = get(c);
    if (is_end(next)) return out;
    if (next == 0 || is_bad(next))
      throw VolumeFault(fault_code::general_failure, true,
                        "a chain runs into a " + std::string(next == 0 ? "free" : "bad") + " cluster after " +
                            std::to_string(c));
    c = next;
  }
}

// Returns fewer than count when space runs out, so the caller must look at the size. Nothing is
// reserved: until set gives the clusters a value, they still count as free.
std::vector<uint32_t> FatTable::find_free(std::size_t count) {
  std::vector<uint32_t> out;
  for (uint32_t pass = 0; pass < 2 && out.size() < count; ++pass) {
    // The second pass covers what lies before the hint. With 3, 9 and 11 free, the hint at 9 and
    // count 3, the result is 9, 11, 3 and the hint becomes 4.
    const uint32_t from = pass == 0 ? hint_ : 2, to = pass == 0 ? usable_last_ : std::min(hint_, usable_last_ + 1) - 1;
    for (uint32_t c = std::max<uint32_t>(from, 2); c <= to && out.size() < count; ++c)
      if (get(c) == 0) out.push_back(c);
  }
  if (out.empty()) return out;
  // Data goes into them before the FAT is written: they must still be free on the image.
  const auto [low, high] = std::minmax_element(out.begin(), out.end());
  const auto byte_of = [&](uint32_t c) { return bits_ == 12 ? std::size_t{c} * 3 / 2 : std::size_t{c} * (bits_ / 8); };
  // Four bytes cover the widest entry; check_unchanged cuts the end to the table.
  check_unchanged(byte_of(*low), byte_of(*high) + 4);
  hint_ = out.back() + 1;
  return out;
}

uint32_t FatTable::next_free() const {
  for (uint32_t pass = 0; pass < 2; ++pass) {
    const uint32_t from = pass == 0 ? hint_ : 2, to = pass == 0 ? usable_last_ : std::min(hint_, usable_last_ + 1) - 1;
    for (uint32_t c = std::max<uint32_t>(from, 2); c <= to; ++c)
      if (get(c) == 0) return c;
  }
  // 0 is never a data cluster, so it can stand for a full volume.
  return 0;
}

}  // namespace platform::pc::fat
