#pragma once
// The colour registers of a VGA in text mode: the 16 palette registers and the
// overscan (border) register of the attribute controller, and the 256 DAC colours,
// set and read back through INT 10h AH=10h and ports 3C7h-3C9h. The PC's console
// keeps its own colours; these only answer as the card would.
#include <array>
#include <cstdint>

namespace platform::pc {

struct VgaColours {
  VgaColours() { reset(); }
  void reset();

  std::array<uint8_t, 16> palette{};
  uint8_t overscan = 0;
  std::array<std::array<uint8_t, 3>, 256> dac{};  // red, green, blue of 0-63
  uint8_t pel_mask = 0xFF;

  // The DAC's ports: an index, then three bytes per colour.
  uint8_t read_index = 0, write_index = 0;
  uint8_t read_part = 0, write_part = 0;
  bool reading = false;
  uint8_t read_data();
  void write_data(uint8_t value);
};

}  // namespace platform::pc
