#pragma once
// Turns the bytes a terminal sends into BIOS keystrokes. A pure function of the
// bytes and the time they arrived: a lone Esc is a key once escape_delay_ms have
// passed without the rest of a sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace platform::console {

inline constexpr int64_t default_escape_delay_ms = 25;

class KeyDecoder {
 public:
  explicit KeyDecoder(int64_t escape_delay_ms = default_escape_delay_ms) : delay_ms_(escape_delay_ms) {}

  std::vector<Event> feed(std::string_view bytes, int64_t now_ms);
  // Gives the pending Esc (and what followed it) once the delay has passed.
  std::vector<Event> expire(int64_t now_ms);
  // When expire has something to give; nothing when no sequence is pending.
  std::optional<int64_t> deadline() const;

 private:
  void decode(std::vector<Event>& out, bool flush);
  std::string pending_;
  int64_t pending_since_ms_ = 0;
  int64_t delay_ms_;
};

}  // namespace platform::console
