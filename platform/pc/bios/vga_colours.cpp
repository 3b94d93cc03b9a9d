/*
 * Loads the start values of the palette and DAC, and steps through the DAC a byte at a time, with
 * separate positions for reading and writing.
 */
#include "platform/pc/bios/vga_colours.h"

namespace platform::pc {

void VgaColours::reset() {
  palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  overscan = 0;
  // The first 64 colours are the EGA's: two bits of each primary, the low one worth 15h.
  for (unsigned k = 0; k < dac.size(); ++k) {
    // Colour 20 (010100b) has bits 4 and 2 set, so it becomes red 2Ah, green 15h, blue 0.
    const auto level = [k](unsigned high, unsigned low) {
      return static_cast<uint8_t>(k < 64 ? ((k >> high) & 1) * 0x2A + ((k >> low) & 1) * 0x15 : 0);
    };
    dac[k] = {level(2, 5), level(1, 4), level(0, 3)};
  }
  pel_mask = 0xFF;
  read_index = write_index = read_part = write_part = 0;
  reading = false;
}

uint8_t VgaColours::read_data() {
  const uint8_t value = dac[read_index][read_part];
  if (++read_part == 3) {
    read_part = 0;
    ++read_index;
  }
  return value;
}

void VgaColours::write_data(uint8_t value) {
  dac[write_index][write_part] = value & 0x3F;
  if (++write_part == 3) {
    write_part = 0;
    // The 8-bit index wraps from 255 to 0, so it stays inside the table.
    ++write_index;
  }
}

}  // namespace platform::pc
