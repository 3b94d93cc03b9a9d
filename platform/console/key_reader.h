#pragma once
// The keys of a terminal as a console polls for them: bytes from a source, decoded
// with the time they came. A pending sequence (a lone Esc above all) is waited out
// by every poll, even one that asks not to wait, so that an Esc typed while the
// program is busy is a key at the next look, not at the next wait.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"

namespace platform::console {

// Where the bytes come from, and the time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int64_t now_ms() = 0;
  // The bytes that arrive within timeout_ms (-1: until some arrive); empty when none did.
  virtual std::string read(int timeout_ms) = 0;
};

class KeyReader {
 public:
  KeyReader(ByteSource& source, KeyDecoder decoder) : source_(source), decoder_(std::move(decoder)) {}

  // The keys that arrive within timeout_ms (0: those already there, -1: until there are some).
  std::vector<Event> poll(int timeout_ms);

 private:
  ByteSource& source_;
  KeyDecoder decoder_;
};

}  // namespace platform::console
