#include "platform/pc/fat/fat_table.h"

#include <algorithm>
#include <span>

#include "platform/pc/volume/drive_volume.h"

namespace platform::pc::fat {

FatTable::FatTable(ImageFile& image, const Geometry& geometry)
    : image_(image), g_(geometry), bits_(geometry.fat_bits), last_(geometry.last_cluster()) {
  bytes_.resize(static_cast<std::size_t>(g_.fat_bytes()));
  image_.read(g_.fat_offset(0), bytes_);
  const uint64_t window = image_.window_bytes();
  usable_last_ = 1;
  if (window > g_.data_offset())
    usable_last_ = static_cast<uint32_t>(std::min<uint64_t>(last_, 1 + (window - g_.data_offset()) / g_.cluster_bytes()));
  for (uint32_t c = 2; c <= usable_last_; ++c)
    if (get(c) == 0) ++free_;
}

uint32_t FatTable::get(uint32_t cluster) const {
  if (bits_ == 16) {
    const std::size_t at = std::size_t{cluster} * 2;
    return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8;
  }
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
  std::size_t at = 0;
  if (bits_ == 16) {
    at = std::size_t{cluster} * 2;
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  } else {
    at = std::size_t{cluster} * 3 / 2;
    if (cluster & 1) {
      bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
      bytes_[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      bytes_[at] = static_cast<uint8_t>(value);
      bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
  dirty_low_ = std::min(dirty_low_, at);
  dirty_high_ = std::max(dirty_high_, at + 2);
  if (value == 0 && cluster < hint_) hint_ = cluster;
}

void FatTable::flush() {
  if (dirty_low_ >= dirty_high_) return;
  const std::span<const uint8_t> changed(bytes_.data() + dirty_low_, dirty_high_ - dirty_low_);
  for (uint32_t copy = 0; copy < g_.fat_count; ++copy) image_.write(g_.fat_offset(copy) + dirty_low_, changed);
  dirty_low_ = SIZE_MAX;
  dirty_high_ = 0;
}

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

std::vector<uint32_t> FatTable::find_free(std::size_t count) {
  std::vector<uint32_t> out;
  for (uint32_t pass = 0; pass < 2 && out.size() < count; ++pass) {
    const uint32_t from = pass == 0 ? hint_ : 2, to = pass == 0 ? usable_last_ : std::min(hint_, usable_last_ + 1) - 1;
    for (uint32_t c = std::max<uint32_t>(from, 2); c <= to && out.size() < count; ++c)
      if (get(c) == 0) out.push_back(c);
  }
  if (!out.empty()) hint_ = out.back() + 1;
  return out;
}

}  // namespace platform::pc::fat
