#include "platform/console/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/console/bios_keys.h"
#include "platform/cp437.h"

namespace platform::console {
namespace {

// An escape sequence that has not ended after this many bytes is no key: it is dropped.
constexpr std::size_t longest_sequence = 32;

Modifier modifier_of(int param) {
  // xterm: 1 + (1 shift, 2 alt, 4 ctrl); ctrl wins over the others.
  const int bits = param - 1;
  if (bits & 4) return Modifier::ctrl;
  if (bits & 2) return Modifier::alt;
  if (bits & 1) return Modifier::shift;
  return Modifier::none;
}

// Shift, unless a stronger modifier (rxvt's Ctrl-Shift) comes with it.
Modifier shifted(Modifier mod) { return mod == Modifier::none ? Modifier::shift : mod; }

// rxvt's finals in place of "~": "^" Ctrl, "$" Shift, "@" Ctrl-Shift (Ctrl for the BIOS).
std::optional<Modifier> rxvt_modifier(char final) {
  switch (final) {
    case '^': case '@': return Modifier::ctrl;
    case '$': return Modifier::shift;
    default: return std::nullopt;
  }
}

// rxvt's cursor keys with a lower-case final: "ESC [ a" is Shift-Up, "ESC O a" Ctrl-Up.
std::optional<Event> rxvt_arrow(char final, Modifier mod) {
  switch (final) {
    case 'a': return cursor_key(CursorKey::up, mod);
    case 'b': return cursor_key(CursorKey::down, mod);
    case 'c': return cursor_key(CursorKey::right, mod);
    case 'd': return cursor_key(CursorKey::left, mod);
    default: return std::nullopt;
  }
}

// "ESC [ n ~" numbers: the function keys and the cursor block of the vt220 keypad.
// 25 to 34 are the vt220's F13 to F20, which the Linux console sends for Shift-F3 to Shift-F10.
std::optional<Event> tilde_key(int n, Modifier mod) {
  switch (n) {
    case 1: case 7: return cursor_key(CursorKey::home, mod);
    case 4: case 8: return cursor_key(CursorKey::end, mod);
    case 2: return cursor_key(CursorKey::ins, mod);
    case 3: return cursor_key(CursorKey::del, mod);
    case 5: return cursor_key(CursorKey::pgup, mod);
    case 6: return cursor_key(CursorKey::pgdn, mod);
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mod);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mod);
    case 23: case 24: return function_key(n - 12, mod);
    case 25: case 26: return function_key(n - 22, shifted(mod));
    case 28: case 29: return function_key(n - 23, shifted(mod));
    case 31: case 32: case 33: case 34: return function_key(n - 24, shifted(mod));
    default: return std::nullopt;
  }
}

// The final byte of "ESC [ 1 ; m X" and of "ESC O X".
std::optional<Event> final_key(char final, Modifier mod) {
  switch (final) {
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mod);
    case 'Z': return bios_key(0, 0x0F);  // Shift-Tab
    case 'A': return cursor_key(CursorKey::up, mod);
    case 'B': return cursor_key(CursorKey::down, mod);
    case 'C': return cursor_key(CursorKey::right, mod);
    case 'D': return cursor_key(CursorKey::left, mod);
    case 'H': return cursor_key(CursorKey::home, mod);
    case 'F': return cursor_key(CursorKey::end, mod);
    case 'E': case 'G': return cursor_key(CursorKey::centre, mod);
    default: return std::nullopt;
  }
}

// "ESC O X" also carries the keypad in application mode: Enter and the digits and signs.
std::optional<Event> ss3_key(char final, Modifier mod) {
  if (final == 'M') return enter_key();
  static constexpr std::string_view keypad = "pqrstuvwxyjklmnoX";
  static constexpr std::string_view chars = "0123456789*+,-./=";
  if (auto at = keypad.find(final); at != std::string_view::npos) return byte_key(static_cast<uint8_t>(chars[at]));
  if (auto arrow = rxvt_arrow(final, Modifier::ctrl)) return arrow;
  return final_key(final, mod);
}

// A CSI body (between "ESC [" and the final byte, the final included).
std::optional<Event> csi_key(std::string_view body) {
  const char final = body.back();
  const std::string_view params = body.substr(0, body.size() - 1);
  if (!params.empty() && !(params[0] >= '0' && params[0] <= '9') && params[0] != ';') return std::nullopt;
  int first = 1, second = 1;
  const auto semi = params.find(';');
  const std::string p1(params.substr(0, semi));
  if (!p1.empty()) first = std::atoi(p1.c_str());
  if (semi != std::string_view::npos) second = std::atoi(std::string(params.substr(semi + 1)).c_str());
  const Modifier mod = modifier_of(second);
  if (final == '~') return tilde_key(first, mod);
  if (const auto rxvt = rxvt_modifier(final); rxvt && semi == std::string_view::npos) return tilde_key(first, *rxvt);
  if (params.empty())
    if (auto arrow = rxvt_arrow(final, Modifier::shift)) return arrow;
  if (p1.empty() || first == 1) return final_key(final, mod);
  return std::nullopt;
}

std::size_t utf8_length(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The bytes of the UTF-8 character at the front: its lead and the continuation bytes
// that follow, at most as many as the lead announces. A byte that is no continuation
// (an Esc above all) ends a broken character and is decoded on its own. Nothing when
// the character may still grow.
std::optional<std::size_t> utf8_take(std::string_view bytes, bool flush) {
  const std::size_t length = utf8_length(static_cast<uint8_t>(bytes[0]));
  std::size_t n = 1;
  while (n < length && n < bytes.size() && (static_cast<uint8_t>(bytes[n]) & 0xC0) == 0x80) ++n;
  if (n < length && n == bytes.size() && !flush) return std::nullopt;
  return n;
}

bool final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

// rxvt ends its Shift keys with "$", which is no final byte elsewhere: "ESC [ 2 3 $"
// (digits before it) is a key.
bool rxvt_shift_end(std::string_view bytes, std::size_t i) {
  return bytes[i] == '$' && i > 2 && bytes.substr(2, i - 2).find_first_not_of("0123456789") == std::string_view::npos;
}

// Sequences of the common forms that the parsing below cannot tell: the Linux
// console's F1 to F5.
KeyTable common_sequences() {
  KeyTable t;
  for (int n = 1; n <= 5; ++n)
    t.push_back({std::string("\x1b[[") + static_cast<char>('A' + n - 1), function_key(n, Modifier::none)});
  return t;
}

}  // namespace

KeyDecoder::KeyDecoder(KeyTable table, int64_t escape_delay_ms) : delay_ms_(escape_delay_ms) {
  for (auto& s : table)
    if (s.bytes.size() >= 2 && static_cast<uint8_t>(s.bytes[0]) < 0x20) table_.push_back(std::move(s));
  for (auto& s : common_sequences()) table_.push_back(std::move(s));
}

std::vector<Event> KeyDecoder::feed(std::string_view bytes, int64_t now_ms) {
  std::vector<Event> out;
  if (bytes.empty()) return out;
  if (skipping_ && now_ms - skipped_ms_ >= delay_ms_) skipping_ = false;
  if (skipping_) {
    bytes = skip_overlong(bytes);
    skipped_ms_ = now_ms;
  }
  pending_.append(bytes);
  // The delay counts from the latest byte: a sequence arriving in pieces is not cut.
  pending_since_ms_ = now_ms;
  decode(out, false);
  return out;
}

std::string_view KeyDecoder::skip_overlong(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x40) ++i;
  if (i == bytes.size()) return {};
  skipping_ = false;  // the first other byte is decoded as it comes
  return bytes.substr(i);
}

std::vector<Event> KeyDecoder::expire(int64_t now_ms) {
  std::vector<Event> out;
  if (!pending_.empty() && now_ms - pending_since_ms_ >= delay_ms_) decode(out, true);
  return out;
}

std::optional<int64_t> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ms_ + delay_ms_;
}

KeyDecoder::Match KeyDecoder::match_table(std::string_view bytes, bool flush, Step& step) const {
  const KeySequence* best = nullptr;
  bool may_grow = false;
  for (const auto& s : table_) {
    if (s.bytes.size() <= bytes.size()) {
      if (bytes.substr(0, s.bytes.size()) == s.bytes && (!best || s.bytes.size() > best->bytes.size())) best = &s;
    } else if (std::string_view(s.bytes).substr(0, bytes.size()) == bytes) {
      may_grow = true;
    }
  }
  if (may_grow && !flush) return Match::wait;
  if (!best) return Match::none;
  step = Step{best->bytes.size(), best->event};
  return Match::found;
}

KeyDecoder::Step KeyDecoder::decode_escape(std::string_view bytes, bool flush) const {
  if (bytes.size() == 1) return flush ? Step{1, byte_key(0x1B)} : Step{};
  const auto c1 = static_cast<uint8_t>(bytes[1]);
  if (c1 == '[') {
    // Never looked at beyond the longest sequence, so that the bytes decode alike
    // whether they come in one read or in pieces.
    std::size_t i = 2;
    while (i < bytes.size() && i < longest_sequence && bytes[i] >= 0x20 && bytes[i] < 0x40 && !rxvt_shift_end(bytes, i))
      ++i;
    if (i < bytes.size() && i < longest_sequence && (final_byte(bytes[i]) || rxvt_shift_end(bytes, i)))
      return Step{i + 1, csi_key(bytes.substr(2, i - 1))};
    if (i < bytes.size() || i >= longest_sequence) return Step{i, std::nullopt};  // broken off
    if (!flush) return Step{};
    return bytes.size() == 2 ? Step{2, alt_key('[')} : Step{bytes.size(), std::nullopt};
  }
  if (c1 == 'O') {
    const std::size_t need = (bytes.size() >= 3 && bytes[2] >= '0' && bytes[2] <= '9') ? 4 : 3;
    if (bytes.size() < need) {
      if (!flush) return Step{};
      return bytes.size() == 2 ? Step{2, alt_key('O')} : Step{bytes.size(), std::nullopt};
    }
    if (!final_byte(bytes[need - 1]))  // broken off: what breaks it is decoded on its own
      return Step{need - 1, need == 3 ? std::optional<Event>(alt_key('O')) : std::nullopt};
    const Modifier mod = need == 4 ? modifier_of(bytes[2] - '0') : Modifier::none;
    return Step{need, ss3_key(bytes[need - 1], mod)};
  }
  if (c1 == 0x1B) {
    // Esc before a whole sequence is Alt with that key; two Escs alone are two Escs.
    if (bytes.size() == 2 && !flush) return Step{};
    if (bytes.size() >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
      const Step inner = decode_one(bytes.substr(1), flush);  // the terminal's own table too
      if (inner.used == 0) return inner;
      return Step{inner.used + 1, inner.event ? std::optional<Event>(with_alt(*inner.event)) : std::nullopt};
    }
    return Step{1, byte_key(0x1B)};
  }
  if (c1 >= 0xC0) {  // Alt with a character beyond ASCII
    const auto n = utf8_take(bytes.substr(1), flush);
    if (!n) return Step{};
    return Step{1 + *n, unlisted_alt_key()};
  }
  // A control byte after an Esc (a Ctrl-C among them) is a key of its own, not Alt with it.
  if (c1 < 0x20 && c1 != '\r' && c1 != '\n' && c1 != '\t' && c1 != '\b') return Step{1, byte_key(0x1B)};
  return Step{2, alt_key(c1)};
}

KeyDecoder::Step KeyDecoder::decode_one(std::string_view bytes, bool flush) const {
  Step step;
  switch (match_table(bytes, flush, step)) {
    case Match::found: return step;
    case Match::wait: return Step{};
    case Match::none: break;
  }
  const auto b = static_cast<uint8_t>(bytes[0]);
  if (b == 0x1B) return decode_escape(bytes, flush);
  if (b >= 0xC0) {  // a typed character beyond ASCII arrives as UTF-8
    const auto n = utf8_take(bytes, flush);
    if (!n) return Step{};
    auto cp437 = utf8_to_cp437_string(std::string(bytes.substr(0, *n)));
    if (cp437 && cp437->size() == 1) return Step{*n, bios_key(static_cast<uint8_t>((*cp437)[0]), 0)};
    return Step{*n, std::nullopt};
  }
  return Step{1, byte_key(b)};
}

void KeyDecoder::decode(std::vector<Event>& out, bool flush) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    const Step step = decode_one(rest, flush);
    if (step.used == 0) break;
    if (step.event) out.push_back(*step.event);
    at += step.used;
    if (step.used >= longest_sequence && rest[0] == 0x1B && rest[1] == '[') {  // an overlong sequence
      skipping_ = true;
      skipped_ms_ = pending_since_ms_;
      const std::string_view after = skip_overlong(std::string_view(pending_).substr(at));
      at = pending_.size() - after.size();
    }
  }
  pending_.erase(0, at);
}

}  // namespace platform::console
