/*
 * Converts text between code page 437 bytes and UTF-8, and upper-cases it within the code page. A
 * single 256-entry table serves both directions: it is indexed by byte on the way out, and
 * inverted into a map on first use for the way back. Conversion to UTF-8 has a result for every
 * byte, while conversion from UTF-8 gives up the whole string at the first malformed sequence or
 * character the code page lacks.
 */
#include "platform/cp437.h"

#include <unordered_map>
#include <utility>

namespace platform {

// Control positions hold their screen glyphs, so byte 0Ah becomes U+25D9 and not a line feed. No
// entry exceeds U+FFFF, which append_utf8 relies on.
const std::array<char32_t, 256> cp437_unicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

// Writes at most three bytes, so cp must stay below 0x10000. U+2551 (byte BAh) comes out as E2 95
// 91.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Nothing on malformed input.
std::optional<char32_t> next_code_point(const std::string& text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  int extra = 0;
  char32_t cp = 0;
  if (b0 < 0x80) { ++i; return b0; }
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
  else return std::nullopt;
  // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
  // text is refused before the loop reads past it.
  if (i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(i + static_cast<std::size_t>(k));
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // One character has one spelling: a longer form than needed (C0h A9h for ")"), a
  // surrogate and anything past U+10FFFF are no UTF-8.
  constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // extra selects the smallest value that its length may carry: E0 80 AF decodes to 2Fh, below
  // 0x800, and is refused.
  if (cp < least[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  // On failure i stays where it was, so a caller that carried on after an empty result would loop
  // on the same byte.
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string cp437_to_utf8(uint8_t ch) {
  std::string out;
  append_utf8(out, cp437_unicode[ch]);
  return out;
}

std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
  static const auto reverse = [] {
    std::unordered_map<char32_t, uint8_t> map;
    // Counting down lets the lowest byte win where two share a character. U+0020 stands at 00h and
    // 20h, so this loop leaves it at 00h and the next one sets it to 20h.
    for (int i = 255; i >= 0; --i) map[cp437_unicode[static_cast<std::size_t>(i)]] = static_cast<uint8_t>(i);
    // Printable ASCII maps to itself, whatever the glyph table says of controls.
    for (int i = 0x20; i < 0x7F; ++i) map[static_cast<char32_t>(i)] = static_cast<uint8_t>(i);
    return map;
  }();
  // The map has no entry for U+0000 to U+001F or U+007F, since the table gives those bytes glyphs;
  // a line feed or tab therefore yields nothing.
  auto it = reverse.find(code_point);
  if (it == reverse.end()) return std::nullopt;
  return it->second;
}

std::string cp437_string_to_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Without the cast, a byte from 80h up would be a negative index where char is signed.
  for (char c : text) append_utf8(out, cp437_unicode[static_cast<unsigned char>(c)]);
  return out;
}

// "é" arrives as C3 A9, decodes to U+00E9 and leaves as the byte 82h. An empty string gives an
// empty string, not a failure.
std::optional<std::string> utf8_to_cp437_string(const std::string& utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto cp = next_code_point(utf8, i);
    if (!cp) return std::nullopt;
    auto ch = unicode_to_cp437(*cp);
    if (!ch) return std::nullopt;
    out += static_cast<char>(*ch);
  }
  return out;
}

// Expects code page bytes, not UTF-8, and keeps the length, since each byte is swapped for exactly
// one. 81h (ü) becomes 9Ah, while 85h (à) has no capital in the code page and stays as it is.
std::string dos_upper(std::string_view text) {
  static const std::array<uint8_t, 256> upper = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
    // ü é ä å ç æ ö ñ: the lower-case letters whose capital the code page holds.
    const std::pair<uint8_t, uint8_t> accented[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                                    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (auto [lower, capital] : accented) t[lower] = capital;
    return t;
  }();
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace platform
