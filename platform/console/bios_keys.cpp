/*
 * Turns typed bytes, cursor keys and function keys into events that carry a BIOS character and
 * scan code. A few combinations become events of their own, without a key, for the emulator to act
 * on. Alt is handled in two ways: directly from a byte, or by translating an event already built
 * for the plain key. Nothing is kept between calls.
 */
#include "platform/console/bios_keys.h"

#include <array>

namespace platform::console {
namespace {

// Scan codes of the cursor block: plain (Shift gives the same), with Ctrl, with Alt.
struct CursorScans {
  uint8_t plain;
  uint8_t ctrl;
  uint8_t alt;
};
// The rows must stay in the order of CursorKey, whose value is the index here. The plain codes
// must also stay distinct, because with_alt finds a row by them.
constexpr std::array<CursorScans, 11> cursor_scans = {{
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x4C, 0x8F, 0x4C},  // keypad 5
}};

// Alt with a letter: the letter's scan code with character 0.
constexpr std::array<uint8_t, 26> letter_scans = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Alt with the other keys of the main block (US layout, enhanced keyboard codes).
struct AltScan {
  uint8_t byte;
  uint8_t scan;
};
constexpr std::array<AltScan, 16> alt_scans = {{
    {'-', 0x82}, {'=', 0x83}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B},
    {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {'\r', 0x1C}, {'\n', 0x1C}, {'\t', 0xA5}, {0x7F, 0x0E}, {0x08, 0x0E},
}};

}  // namespace

Event bios_key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }

Event enter_key() { return bios_key(0x0D, 0x1C); }

// Takes n from 1 to 12. The three Ctrl combinations are tested first, so their BIOS codes are
// never produced here. For F1 to F10 each modifier has its own run of ten codes: Shift-F3 is 54h +
// 2 = 56h.
Event function_key(int n, Modifier mod) {
  if (n == 4 && mod == Modifier::ctrl) return Event{EventKind::next_diskette, {}};
  if (n == 5 && mod == Modifier::ctrl) return Event{EventKind::screenshot, {}};
  if (n == 9 && mod == Modifier::ctrl) return Event{EventKind::end_program, {}};
  if (n <= 10) {
    const auto u = static_cast<uint8_t>(n - 1);
    switch (mod) {
      case Modifier::shift: return bios_key(0, static_cast<uint8_t>(0x54 + u));
      case Modifier::ctrl: return bios_key(0, static_cast<uint8_t>(0x5E + u));
      case Modifier::alt: return bios_key(0, static_cast<uint8_t>(0x68 + u));
      case Modifier::none: break;
    }
    return bios_key(0, static_cast<uint8_t>(0x3B + u));
  }
  // F11 and F12 lie outside those runs and have pairs of their own: Ctrl-F12 is 89h + 1 = 8Ah.
  const auto k = static_cast<uint8_t>(n - 11);
  switch (mod) {
    case Modifier::shift: return bios_key(0, static_cast<uint8_t>(0x87 + k));
    case Modifier::ctrl: return bios_key(0, static_cast<uint8_t>(0x89 + k));
    case Modifier::alt: return bios_key(0, static_cast<uint8_t>(0x8B + k));
    case Modifier::none: break;
  }
  return bios_key(0, static_cast<uint8_t>(0x85 + k));
}

// Shift falls through to the plain code.
Event cursor_key(CursorKey key, Modifier mod) {
  const CursorScans& s = cursor_scans[static_cast<std::size_t>(key)];
  if (mod == Modifier::ctrl) return bios_key(0, s.ctrl);
  if (mod == Modifier::alt) return bios_key(0, s.alt);
  return bios_key(0, s.plain);
}

// 7Fh and 08h change places: the first gives the Backspace character, the second 7Fh, both with
// scan code 0Eh. A byte without a case keeps its value and gets scan code 0.
Event byte_key(uint8_t b) {
  switch (b) {
    case 0x00: return bios_key(0x00, 0x03);  // Ctrl-@: never the 0000h of Ctrl-Break
    case 0x03: return Event{EventKind::ctrl_break, {}};
    case 0x7F: return bios_key(0x08, 0x0E);
    case 0x08: return bios_key(0x7F, 0x0E);
    case 0x0D: case 0x0A: return enter_key();
    case 0x09: return bios_key(0x09, 0x0F);
    case 0x1B: return bios_key(0x1B, 0x01);
    case ' ': return bios_key(' ', 0x39);
    default: return bios_key(b, 0);
  }
}

Event unlisted_alt_key() { return bios_key(0, 0x01); }  // Alt-Esc

Event alt_key(uint8_t b) {
  // Must come before the letters, or Alt-D would be sent as an ordinary key.
  if (b == 'd' || b == 'D') return Event{EventKind::next_diskette, {}};
  if (b >= 'a' && b <= 'z') return bios_key(0, letter_scans[static_cast<std::size_t>(b - 'a')]);
  if (b >= 'A' && b <= 'Z') return bios_key(0, letter_scans[static_cast<std::size_t>(b - 'A')]);
  // Alt-3 is 78h + 2 = 7Ah; 0 comes after 9, as on the keyboard's row, and so has its own line.
  if (b >= '1' && b <= '9') return bios_key(0, static_cast<uint8_t>(0x78 + (b - '1')));
  if (b == '0') return bios_key(0, 0x81);
  if (b == ' ') return bios_key(0, 0x39);
  for (const auto& a : alt_scans)
    if (a.byte == b) return bios_key(0, a.scan);
  return unlisted_alt_key();
}

// Only plain keys with character 0 have an Alt form here. A key with a character, or one already
// shifted to its Ctrl code, such as Ctrl-Up's 8Dh, ends as Alt-Esc.
Event with_alt(const Event& e) {
  if (e.kind != EventKind::key || e.key.ch != 0) return unlisted_alt_key();
  const uint8_t scan = e.key.scan;
  for (const auto& s : cursor_scans)
    if (s.plain == scan) return bios_key(0, s.alt);
  // F1 to F10: F3's 3Dh becomes 6Ah. The next line does the same for F11 and F12.
  if (scan >= 0x3B && scan <= 0x44) return bios_key(0, static_cast<uint8_t>(scan - 0x3B + 0x68));
  if (scan == 0x85 || scan == 0x86) return bios_key(0, static_cast<uint8_t>(scan - 0x85 + 0x8B));
  return unlisted_alt_key();
}

}  // namespace platform::console
