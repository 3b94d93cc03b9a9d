#pragma once
// Turns the bytes a terminal sends into BIOS keystrokes. A pure function of its key
// table, the bytes and the time they arrived: the table's sequences (those of the
// terminal's terminfo entry) come first, then the common xterm forms; a lone Esc is
// a key once escape_delay_ms have passed without the rest of a sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace platform::console {

inline constexpr int64_t default_escape_delay_ms = 25;

// One key sequence of a terminal and the keystroke it stands for.
struct KeySequence {
  std::string bytes;
  Event event;
};
using KeyTable = std::vector<KeySequence>;

class KeyDecoder {
 public:
  // Only the common xterm forms.
  explicit KeyDecoder(int64_t escape_delay_ms = default_escape_delay_ms) : KeyDecoder(KeyTable{}, escape_delay_ms) {}
  // Sequences of one byte, and those not starting with a control byte, are left out:
  // single bytes keep the PC's meanings.
  explicit KeyDecoder(KeyTable table, int64_t escape_delay_ms = default_escape_delay_ms);

  std::vector<Event> feed(std::string_view bytes, int64_t now_ms);
  // Gives the pending Esc (and what followed it) once the delay has passed.
  std::vector<Event> expire(int64_t now_ms);
  // When expire has something to give; nothing when no sequence is pending.
  std::optional<int64_t> deadline() const;

 private:
  // What one step of decoding made of the front of the pending bytes: used == 0
  // means more bytes are needed; an empty event means the bytes stand for no key.
  struct Step {
    std::size_t used = 0;
    std::optional<Event> event;
  };
  enum class Match { none, wait, found };
  Match match_table(std::string_view bytes, bool flush, Step& step) const;
  Step decode_one(std::string_view bytes, bool flush) const;
  Step decode_escape(std::string_view bytes, bool flush) const;
  void decode(std::vector<Event>& out, bool flush);

  KeyTable table_;
  std::string pending_;
  int64_t pending_since_ms_ = 0;
  int64_t delay_ms_;
};

}  // namespace platform::console
