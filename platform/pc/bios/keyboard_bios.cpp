// INT 16h over the keyboard buffer at 40:1Eh, which follows the PC's keyboard.
#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/data_area.h"

namespace platform::pc {

namespace {
// Keys only an enhanced keyboard has (F11, F12, Alt with the cursor block...): the
// functions of the old keyboard pass over them, as its BIOS does.
bool enhanced_only(Key k) { return k.scan > 0x84; }

uint16_t word_of(Key k, bool enhanced) {
  const uint8_t ch = !enhanced && k.ch == 0xE0 && k.scan != 0 ? 0 : k.ch;
  return static_cast<uint16_t>(k.scan << 8 | ch);
}
}  // namespace

void Bios::keyboard_service(Registers& r) {
  const uint8_t function = r.ah();
  const bool enhanced = function >= 0x10;
  switch (function) {
    case 0x00:
    case 0x10: {
      Key k = keys_.take();
      while (!enhanced && enhanced_only(k)) k = keys_.take();
      r.ax = word_of(k, enhanced);
      break;
    }
    case 0x01:
    case 0x11: {
      std::optional<Key> k = keys_.peek();
      while (k && !enhanced && enhanced_only(*k)) {
        keys_.take();  // waiting already: no wait
        k = keys_.peek();
      }
      r.set_flag(Registers::zero, !k);
      if (k) r.ax = word_of(*k, enhanced);
      break;
    }
    case 0x02: r.set_al(memory_.read8(data_area::keyboard_flags)); break;
    case 0x12:
      r.set_al(memory_.read8(data_area::keyboard_flags));
      r.set_ah(0);  // no left or right Ctrl or Alt held, no SysRq
      break;
    case 0x05:  // a key stored as if typed: CH scan code, CL character
      r.set_al(keys_.stuff(Key{static_cast<uint8_t>(r.cx), static_cast<uint8_t>(r.cx >> 8)}) ? 0 : 1);
      break;
    default: break;
  }
}

}  // namespace platform::pc
