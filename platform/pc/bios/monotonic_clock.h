#pragma once
// The host's monotonic clock in nanoseconds: what the timer chip, the tick count and
// the retrace bits count by.
#include <chrono>
#include <cstdint>

namespace platform::pc {

inline int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform::pc
