// Fuzz target: terminal bytes and the times they arrive, through the key decoder.
// The first byte picks the key table (the common forms alone, or those of the linux,
// screen or xterm-256color terminfo entries); the rest is a list of steps: a byte whose low seven bits are the milliseconds
// since the last step and whose top bit asks for an expiry instead of bytes; then,
// for bytes, a length (0 to 15) and that many bytes. What must hold:
//   - the same bytes at the same times give the same keys, whole or one at a time;
//   - no byte waits longer than the Esc delay: a pending deadline is at most the
//     delay away, and once it has passed, an expiry leaves nothing pending;
//   - an Esc that arrives on its own is an Esc key once the delay has passed, and
//     one that ends a broken sequence is not swallowed by it;
//   - no byte makes more than one key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/console/terminfo_keys.h"

namespace {

using namespace platform::console;

// A broken property names itself before the abort that libFuzzer reports.
#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

bool is_esc_key(const Event& e) { return e.kind == EventKind::key && e.key.ch == 0x1B && e.key.scan == 0x01; }

struct Step {
  bool expire = false;
  int64_t after_ms = 0;
  std::string bytes;
};

std::vector<Step> steps_of(const uint8_t* data, size_t size) {
  std::vector<Step> steps;
  size_t at = 0;
  while (at < size) {
    Step s;
    s.expire = (data[at] & 0x80) != 0;
    s.after_ms = data[at] & 0x7F;
    ++at;
    if (!s.expire && at < size) {
      const size_t asked = data[at++] & 0x0F;
      const size_t n = std::min(asked, size - at);
      s.bytes.assign(reinterpret_cast<const char*>(data + at), n);
      at += n;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

const KeyTable& table(uint8_t pick) {
  static const std::vector<KeyTable> tables = [] {
    std::vector<KeyTable> t = {KeyTable{}};
    for (const char* term : {"linux", "screen", "xterm-256color"}) t.push_back(load_terminal_key_table(term).value_or(KeyTable{}));
    return t;
  }();
  return tables[pick % tables.size()];
}

// Two decoders fed the same: one whole chunks, the other a byte at a time.
struct Pair {
  explicit Pair(const KeyTable& keys) : whole(keys), bytewise(keys) {}
  KeyDecoder whole, bytewise;
  std::vector<Event> feed(const std::string& bytes, int64_t now) {
    auto a = whole.feed(bytes, now);
    std::vector<Event> b;
    for (char c : bytes) {
      auto one = bytewise.feed(std::string(1, c), now);
      b.insert(b.end(), one.begin(), one.end());
    }
    require(a == b);
    return a;
  }
  std::vector<Event> expire(int64_t now) {
    auto a = whole.expire(now);
    require(a == bytewise.expire(now));
    require(whole.deadline() == bytewise.deadline());
    return a;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Pair d(table(data[0]));
  const auto steps = steps_of(data + 1, size - 1);
  int64_t now = 0;
  size_t bytes_in = 0, keys_out = 0;
  bool last_was_esc = false;  // the last byte given was an Esc
  bool lone_esc = false;      // ... given on its own, with nothing pending
  bool esc_after_other = false;  // ... given on its own after other bytes still pending
  for (const auto& s : steps) {
    now += s.after_ms;
    if (s.expire) {
      const auto before = d.whole.deadline();
      const auto out = d.expire(now);
      keys_out += out.size();
      if (before && now >= *before) {
        require(!d.whole.deadline());
        if (lone_esc) require(out.size() == 1 && is_esc_key(out[0]));
        if (esc_after_other) require(!out.empty() && is_esc_key(out.back()));
        lone_esc = esc_after_other = false;
      }
      continue;
    }
    const bool was_pending = d.whole.deadline().has_value();
    const auto out = d.feed(s.bytes, now);
    bytes_in += s.bytes.size();
    keys_out += out.size();
    if (!s.bytes.empty()) {
      lone_esc = s.bytes == "\x1b" && !was_pending;
      esc_after_other = s.bytes == "\x1b" && was_pending && !last_was_esc;
      last_was_esc = s.bytes.back() == '\x1b';
    }
    if (lone_esc) require(out.empty());
    if (auto deadline = d.whole.deadline()) require(*deadline <= now + default_escape_delay_ms);
  }
  // Whatever is still pending comes out once the delay has passed.
  const auto out = d.expire(now + default_escape_delay_ms);
  keys_out += out.size();
  require(!d.whole.deadline());
  if (lone_esc) require(out.size() == 1 && is_esc_key(out[0]));
  if (esc_after_other) require(!out.empty() && is_esc_key(out.back()));
  require(keys_out <= bytes_in);
  return 0;
}
