/*
 * Walks a byte string from front to back, copies whole printable characters through and hands the
 * remaining bytes to a rewriting step. One check measures the character at the current position,
 * one loop acts on its answer, and the two public functions differ in the control bytes they keep
 * and in what they write for the others. No state outlives a call.
 */
#include "platform/console/terminal_text.h"

#include <cstdint>

namespace platform::console {
namespace {

// The length of the whole UTF-8 character at text[at] that is no C1 control, or 0
// where the bytes there are unsafe (one byte of them, or the two of a C1 control).
std::size_t safe_character(std::string_view text, std::size_t at, std::size_t& unsafe) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = b(at);
  unsafe = 1;
  if (c < 0x80) return c < 0x20 || c == 0x7F ? 0 : 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  // The length test comes first so that the second byte is read only inside the text. The narrowed
  // range refuses overlong forms: in E0 80 80 the second byte lies below A0.
  if (length == 0 || at + length > text.size() || b(at + 1) < low || b(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (b(at + i) < 0x80 || b(at + i) > 0xBF) return 0;
  // C2 9B is skipped as a pair and gives one '?'; a raw 9B has no valid length and counts as a
  // single byte.
  if (c == 0xC2 && b(at + 1) < 0xA0) {  // U+0080-U+009F
    unsafe = 2;
    return 0;
  }
  return length;
}

template <class Fix>
std::string made_safe(std::string_view text, std::string_view kept, Fix fix) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t unsafe = 1;
    if (const std::size_t n = safe_character(text, at, unsafe); n > 0 || kept.find(text[at]) != std::string_view::npos) {
      out.append(text.substr(at, n > 0 ? n : 1));
      at += n > 0 ? n : 1;
      continue;
    }
    fix(text.substr(at, unsafe), out);
    at += unsafe;
  }
  return out;
}

}  // namespace

std::string escaped_controls(std::string_view text) {
  return made_safe(text, "\n\t", [](std::string_view bytes, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  });
}

std::string replaced_controls(std::string_view text) {
  return made_safe(text, "", [](std::string_view, std::string& out) { out += '?'; });
}

}  // namespace platform::console
