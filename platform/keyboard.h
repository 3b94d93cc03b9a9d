#pragma once
// The BIOS keyboard service and DOS character input.
#include <cstdint>
#include <optional>

namespace platform {

// One keystroke as the BIOS delivers it: a character, or character 0 with the scan
// code of an extended key (function keys, cursor keys, Alt combinations).
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for a key and takes it out of the buffer.
  virtual Key wait_key() = 0;
  // The key waiting in the buffer, left there; nothing when none is waiting.
  virtual std::optional<Key> peek_key() = 0;
  // DOS character input without echo: an extended key gives 0 now and its scan code
  // at the next call.
  virtual uint8_t read_char() = 0;
};

}  // namespace platform
