/*
 * Loops between the decoder and the byte source until there are events or the timeout has run out
 * with no sequence pending.
 */
#include "platform/console/key_reader.h"

#include <algorithm>

namespace platform::console {

std::vector<Event> KeyReader::poll(int timeout_ms) {
  const int64_t start = source_.now_ms();
  for (;;) {
    const int64_t now = source_.now_ms();
    std::vector<Event> events = decoder_.expire(now);
    if (!events.empty()) return events;

    int64_t wait = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - now);
    // A pending sequence is waited out whatever the timeout, and no longer.
    if (const auto deadline = decoder_.deadline()) wait = std::max<int64_t>(0, *deadline - now);
    const std::string bytes = source_.read(static_cast<int>(wait));
    if (!bytes.empty()) {
      events = decoder_.feed(bytes, source_.now_ms());
      if (!events.empty()) return events;
      // The bytes only began a sequence or stood for no key; the next round works out the wait
      // afresh from the same start time.
      continue;
    }
    if (!decoder_.deadline() && timeout_ms >= 0 && source_.now_ms() - start >= timeout_ms) return {};
  }
}

}  // namespace platform::console
