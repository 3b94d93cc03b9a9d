#include "install/screen/keys.h"

#include <array>

namespace install::screen {
namespace {

struct ScanEntry {
  uint8_t scan;
  KeySym sym;
};

// Extended keys by scan code; F-keys are ranges, handled after this table.
constexpr std::array<ScanEntry, 20> scan_table = {{
    {0x0F, KeySym::btab},      // Shift-Tab
    {0x53, KeySym::del},       // Del
    {0x52, KeySym::ins},       // Ins
    {0x48, KeySym::up},        // Up
    {0x50, KeySym::down},      // Down
    {0x4B, KeySym::left},      // Left
    {0x4D, KeySym::right},     // Right
    {0x49, KeySym::pgup},      // PgUp
    {0x51, KeySym::pgdn},      // PgDn
    {0x4F, KeySym::end},       // End
    {0x47, KeySym::home},      // Home
    {0x73, KeySym::ctrlleft},  // Ctrl-Left
    {0x74, KeySym::ctrlright}, // Ctrl-Right
    {0x75, KeySym::ctrlend},   // Ctrl-End
    {0x76, KeySym::ctrlpgdn},  // Ctrl-PgDn
    {0x77, KeySym::ctrlhome},  // Ctrl-Home
    {0x84, KeySym::ctrlpgup},  // Ctrl-PgUp
    {0x2E, KeySym::colorkey},  // Alt-C
    {0x14, KeySym::triv_key},  // Alt-T
    {0x26, KeySym::v_key},     // Alt-L
}};

KeySymbol extended_symbol(uint8_t scan) {
  for (const auto& e : scan_table)
    if (e.scan == scan) return KeySymbol{e.sym, 0, 0};
  // F1-F10 (and 45h), then Shift-F1..F10 and Ctrl-F1..F10; 45h is tested first, so it is fkey 11.
  if (scan >= 0x3B && scan <= 0x45) return KeySymbol{KeySym::fkey, static_cast<uint16_t>(scan - 0x3A), 0};
  if (scan >= 0x54 && scan <= 0x67) return KeySymbol{KeySym::fkey, static_cast<uint16_t>(scan - 0x49), 0};
  return KeySymbol{KeySym::otherspec, 0, 0};
}

}  // namespace

KeySymbol key_symbol(uint8_t ch, uint8_t scan) {
  switch (ch) {
    case 13: return {KeySym::cr, 0, 0};
    case 27: return {KeySym::esc, 0, 0};
    case 3: return {KeySym::break_, 0, 0};
    case 9: return {KeySym::tab, 0, 0};
    case 8: return {KeySym::bdel, 0, 0};
    case 127: return {KeySym::ctrlbdel, 0, 0};
    case 0: return extended_symbol(scan);
    default: return {KeySym::char_, 0, ch};
  }
}

KeySymbol read_key(platform::Keyboard& keyboard) {
  platform::Key k = keyboard.wait_key();
  return key_symbol(k.ch, k.scan);
}

}  // namespace install::screen
