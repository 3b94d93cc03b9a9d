#pragma once
// The tick count at 40:6Ch: ticks since midnight at 18.2065 a second by the host's
// monotonic clock, brought up to date whenever the BIOS looks; past 1800B0h ticks it
// starts again from 0 and sets the midnight flag at 40:70h. A count the program
// wrote there itself is taken as the new count.
#include <cstdint>

#include "platform/pc/bios/real_mode.h"

namespace platform::pc {

class TickCount {
 public:
  static constexpr double ticks_per_second = 1193181.666 / 65536;

  explicit TickCount(RealModeMemory& memory) : memory_(memory) {}
  void set(uint32_t ticks, int64_t now_ns);
  void update(int64_t now_ns);
  uint32_t ticks() const { return written_; }

 private:
  uint32_t read_count() const;
  void write_count(uint32_t ticks);

  RealModeMemory& memory_;
  int64_t base_ticks_ = 0;
  int64_t base_ns_ = 0;
  uint32_t written_ = 0;
};

}  // namespace platform::pc
