#include "platform/console/key_decoder.h"

#include <array>
#include <cstdlib>

#include "platform/cp437.h"

namespace platform::console {
namespace {

Event key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }
Event extended(uint8_t scan) { return key(0, scan); }

enum class Modifier { none, shift, alt, ctrl };

Modifier modifier_of(int param) {
  // xterm: 1 + (1 shift, 2 alt, 4 ctrl); ctrl wins over the others.
  int bits = param - 1;
  if (bits & 4) return Modifier::ctrl;
  if (bits & 2) return Modifier::alt;
  if (bits & 1) return Modifier::shift;
  return Modifier::none;
}

// BIOS scan codes of the cursor block: plain and with Ctrl.
struct CursorKey {
  char name;
  uint8_t plain;
  uint8_t ctrl;
};
constexpr std::array<CursorKey, 10> cursor_keys = {{
    {'A', 0x48, 0x8D},  // Up
    {'B', 0x50, 0x91},  // Down
    {'C', 0x4D, 0x74},  // Right
    {'D', 0x4B, 0x73},  // Left
    {'H', 0x47, 0x77},  // Home
    {'F', 0x4F, 0x75},  // End
    {'2', 0x52, 0x92},  // Ins
    {'3', 0x53, 0x93},  // Del
    {'5', 0x49, 0x84},  // PgUp
    {'6', 0x51, 0x76},  // PgDn
}};

std::optional<Event> cursor_event(char name, Modifier mod) {
  for (const auto& k : cursor_keys)
    if (k.name == name) return extended(mod == Modifier::ctrl ? k.ctrl : k.plain);
  return std::nullopt;
}

// F1 to F12 with their modifiers. Ctrl-F4 belongs to the PC: it changes the diskette.
Event function_key(int n, Modifier mod) {
  if (n == 4 && mod == Modifier::ctrl) return Event{EventKind::next_diskette, {}};
  auto u = static_cast<uint8_t>(n - 1);
  if (n <= 10) {
    switch (mod) {
      case Modifier::shift: return extended(static_cast<uint8_t>(0x54 + u));
      case Modifier::ctrl: return extended(static_cast<uint8_t>(0x5E + u));
      case Modifier::alt: return extended(static_cast<uint8_t>(0x68 + u));
      case Modifier::none: break;
    }
    return extended(static_cast<uint8_t>(0x3B + u));
  }
  auto k = static_cast<uint8_t>(n - 11);
  switch (mod) {
    case Modifier::shift: return extended(static_cast<uint8_t>(0x87 + k));
    case Modifier::ctrl: return extended(static_cast<uint8_t>(0x89 + k));
    case Modifier::alt: return extended(static_cast<uint8_t>(0x8B + k));
    case Modifier::none: break;
  }
  return extended(static_cast<uint8_t>(0x85 + k));
}

// "ESC [ n ~" numbers: the function keys and the cursor block of the vt220 keypad.
std::optional<Event> tilde_key(int n, Modifier mod) {
  switch (n) {
    case 1: case 7: return cursor_event('H', mod);
    case 4: case 8: return cursor_event('F', mod);
    case 2: return cursor_event('2', mod);
    case 3: return cursor_event('3', mod);
    case 5: return cursor_event('5', mod);
    case 6: return cursor_event('6', mod);
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mod);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mod);
    case 23: case 24: return function_key(n - 12, mod);
    default: return std::nullopt;
  }
}

std::optional<Event> final_key(char final, Modifier mod) {
  if (final >= 'P' && final <= 'S') return function_key(final - 'P' + 1, mod);
  if (final == 'Z') return extended(0x0F);  // Shift-Tab
  if (final == 'H' || final == 'F' || (final >= 'A' && final <= 'D')) return cursor_event(final, mod);
  return std::nullopt;
}

// A CSI body (between "ESC [" and the final byte, the final included).
std::optional<Event> csi_key(std::string_view body) {
  char final = body.back();
  std::string_view params = body.substr(0, body.size() - 1);
  int first = 1, second = 1;
  auto semi = params.find(';');
  std::string p1(params.substr(0, semi));
  if (!p1.empty()) first = std::atoi(p1.c_str());
  if (semi != std::string_view::npos) second = std::atoi(std::string(params.substr(semi + 1)).c_str());
  Modifier mod = modifier_of(second);
  if (final == '~') return tilde_key(first, mod);
  if (p1.empty() || first == 1) return final_key(final, mod);
  return std::nullopt;
}

// Alt with a letter: the letter's scan code with character 0.
std::optional<Event> alt_letter(char c) {
  static constexpr std::array<uint8_t, 26> scans = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return extended(scans[static_cast<std::size_t>(c - 'a')]);
  if (c >= 'A' && c <= 'Z') return extended(scans[static_cast<std::size_t>(c - 'A')]);
  return std::nullopt;
}

// A plain byte: terminals send DEL for Backspace and BS for Ctrl-Backspace, the PC
// the other way round; Ctrl-C is the PC's Ctrl-Break.
Event byte_key(uint8_t b) {
  switch (b) {
    case 0x03: return Event{EventKind::ctrl_break, {}};
    case 0x7F: return key(0x08, 0x0E);
    case 0x08: return key(0x7F, 0x0E);
    case 0x0D: return key(0x0D, 0x1C);
    case 0x09: return key(0x09, 0x0F);
    case 0x1B: return key(0x1B, 0x01);
    case ' ': return key(' ', 0x39);
    default: return key(b, 0);
  }
}

std::size_t utf8_length(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool utf8_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// A byte a CSI or SS3 sequence may end with; anything below it (an Esc above all)
// breaks the sequence off instead of being swallowed by it.
bool final_byte(char c) { return c >= 0x40 && c <= 0x7E; }
bool csi_middle_byte(char c) { return c >= 0x20 && c <= 0x3F; }

}  // namespace

std::vector<Event> KeyDecoder::feed(std::string_view bytes, int64_t now_ms) {
  std::vector<Event> out;
  if (pending_.empty()) pending_since_ms_ = now_ms;
  const std::size_t before = pending_.size() + bytes.size();
  pending_.append(bytes);
  decode(out, false);
  // What is left began in these bytes once anything was taken: its wait starts now.
  if (!pending_.empty() && pending_.size() < before) pending_since_ms_ = now_ms;
  return out;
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

void KeyDecoder::decode(std::vector<Event>& out, bool flush) {
  while (!pending_.empty()) {
    auto b = static_cast<uint8_t>(pending_[0]);
    if (b >= 0xC0) {  // a typed character beyond ASCII arrives as UTF-8
      const std::size_t length = utf8_length(b);
      std::size_t n = 1;
      while (n < length && n < pending_.size() && utf8_continuation(pending_[n])) ++n;
      if (n < length && n == pending_.size() && !flush) return;
      if (auto cp437 = utf8_to_cp437_string(pending_.substr(0, n)); cp437 && cp437->size() == 1)
        out.push_back(key(static_cast<uint8_t>((*cp437)[0]), 0));
      pending_.erase(0, n);
      continue;
    }
    if (b != 0x1B) {
      out.push_back(byte_key(b));
      pending_.erase(0, 1);
      continue;
    }
    if (pending_.size() == 1) {
      if (!flush) return;
      out.push_back(byte_key(0x1B));
      pending_.clear();
      continue;
    }
    char c1 = pending_[1];
    if (c1 == '[') {
      std::size_t i = 2;
      while (i < pending_.size() && csi_middle_byte(pending_[i])) ++i;
      if (i >= pending_.size() || !final_byte(pending_[i])) {
        if (i >= pending_.size() && !flush) return;
        out.push_back(byte_key(0x1B));
        pending_.erase(0, 1);
        continue;
      }
      if (auto e = csi_key(std::string_view(pending_).substr(2, i - 1))) out.push_back(*e);
      pending_.erase(0, i + 1);
    } else if (c1 == 'O') {
      // SS3, optionally with a modifier digit ("ESC O 5 P").
      std::size_t need = (pending_.size() >= 3 && pending_[2] >= '0' && pending_[2] <= '9') ? 4 : 3;
      if (pending_.size() < need || !final_byte(pending_[need - 1])) {
        if (pending_.size() < need && !flush) return;
        out.push_back(byte_key(0x1B));
        pending_.erase(0, 1);
        continue;
      }
      Modifier mod = need == 4 ? modifier_of(pending_[2] - '0') : Modifier::none;
      if (auto e = final_key(pending_[need - 1], mod)) out.push_back(*e);
      pending_.erase(0, need);
    } else if (c1 == 0x1B) {
      out.push_back(byte_key(0x1B));
      pending_.erase(0, 1);
    } else if (auto alt = alt_letter(c1)) {
      out.push_back(*alt);
      pending_.erase(0, 2);
    } else {
      out.push_back(byte_key(0x1B));
      pending_.erase(0, 1);
    }
  }
}

}  // namespace platform::console
