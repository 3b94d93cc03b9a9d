/*
 * Works the count out afresh from a base count and a base time at each update, so rounding does
 * not pile up. A value in memory other than the last one written becomes the new base.
 */
#include "platform/pc/bios/tick_count.h"

#include "platform/pc/bios/data_area.h"

namespace platform::pc {

uint32_t TickCount::read_count() const {
  return memory_.read16(data_area::tick_count) | (uint32_t{memory_.read16(data_area::tick_count + 2)} << 16);
}

void TickCount::write_count(uint32_t ticks) {
  memory_.write16(data_area::tick_count, static_cast<uint16_t>(ticks));
  memory_.write16(data_area::tick_count + 2, static_cast<uint16_t>(ticks >> 16));
  written_ = ticks;
}

void TickCount::set(uint32_t ticks, int64_t now_ns) {
  base_ticks_ = ticks;
  base_ns_ = now_ns;
  write_count(ticks);
}

void TickCount::update(int64_t now_ns) {
  if (read_count() != written_) set(read_count(), now_ns);
  const auto elapsed = static_cast<int64_t>(static_cast<double>(now_ns - base_ns_) * (ticks_per_second / 1e9));
  int64_t ticks = base_ticks_ + elapsed;
  if (ticks >= int64_t{data_area::ticks_per_day}) {
    const int64_t days = ticks / data_area::ticks_per_day;
    ticks -= days * data_area::ticks_per_day;
    // The base time stays put, so the base count drops by whole days and can go negative: 1573030
    // plus 20 elapsed gives 10, with a base of -10.
    base_ticks_ -= days * data_area::ticks_per_day;
    memory_.write8(data_area::midnight, 1);
  }
  write_count(static_cast<uint32_t>(ticks));
}

}  // namespace platform::pc
