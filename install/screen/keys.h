#pragma once
// Key symbols: what read_key makes of a keystroke.
#include <cstdint>

#include "platform/keyboard.h"

namespace install::screen {

// In declaration order. break and char are C++ keywords, hence break_ and char_.
enum class KeySym {
  cr, esc, break_, tab, btab, del, bdel, ctrlbdel, ins, end, home, fkey, up, down, left, right,
  ctrlleft, ctrlright, ctrlend, ctrlhome, pgup, pgdn, ctrlpgup, ctrlpgdn, char_, space, colorkey,
  v_key, triv_key, otherspec,
};

struct KeySymbol {
  KeySym sym = KeySym::otherspec;
  uint16_t fkey = 0;  // the number of an fkey
  uint8_t ch = 0;     // the character of a char_
  bool operator==(const KeySymbol&) const = default;
};

// The symbol of a character and, for character 0, the scan code that follows it.
KeySymbol key_symbol(uint8_t ch, uint8_t scan);
// Waits for a key through the BIOS (no DOS call) and gives its symbol.
KeySymbol read_key(platform::Keyboard& keyboard);

}  // namespace install::screen
