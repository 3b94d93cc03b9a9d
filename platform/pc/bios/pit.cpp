#include "platform/pc/bios/pit.h"

namespace platform::pc {

Pit::Pit() {
  channels_[1].reload = 18;  // the refresh counter as the BIOS sets it
  channels_[1].mode = 2;
  channels_[2].reload = 1331;  // the BIOS's beep, about 896 Hz
}

uint64_t Pit::elapsed_counts(const Channel& c, int64_t now_ns) {
  if (now_ns <= c.loaded_ns) return 0;
  return static_cast<uint64_t>(static_cast<double>(now_ns - c.loaded_ns) * (input_hz / 1e9));
}

// Mode 3 (square wave) counts down by two, twice through the count each period;
// the other modes once, by one.
uint16_t Pit::count(const Channel& c, int64_t now_ns) {
  const uint64_t counts = elapsed_counts(c, now_ns);
  uint64_t left = 0;
  if (c.mode == 3) left = (c.reload - (2 * counts) % c.reload) & ~uint64_t{1};
  else left = c.reload - counts % c.reload;
  return static_cast<uint16_t>(left);  // 65536 reads as 0, as the chip gives it
}

bool Pit::out2(int64_t now_ns) const {
  const Channel& c = channels_[2];
  const uint64_t phase = elapsed_counts(c, now_ns) % c.reload;
  return phase < (c.reload + 1) / 2;
}

void Pit::latch(Channel& c, int64_t now_ns) const {
  if (c.latched) return;  // a second latch keeps the first until it is read
  c.latch = count(c, now_ns);
  c.latched = true;
  c.read_high = false;
}

uint8_t Pit::read(uint8_t channel, int64_t now_ns) {
  if (channel > 2) return 0xFF;
  Channel& c = channels_[channel];
  const uint16_t value = c.latched ? c.latch : count(c, now_ns);
  bool high = c.access == 2;
  if (c.access == 3) {
    high = c.read_high;
    c.read_high = !c.read_high;
  }
  if (c.latched && (c.access != 3 || !c.read_high)) c.latched = false;  // read whole
  return static_cast<uint8_t>(high ? value >> 8 : value);
}

void Pit::write(uint8_t channel, uint8_t value, int64_t now_ns) {
  if (channel > 2) return;
  Channel& c = channels_[channel];
  uint32_t reload = 0;
  switch (c.access) {
    case 1: reload = value; break;
    case 2: reload = uint32_t{value} << 8; break;
    default:
      if (!c.write_high) {
        c.low_written = value;
        c.write_high = true;
        return;
      }
      c.write_high = false;
      reload = c.low_written | (uint32_t{value} << 8);
      break;
  }
  c.reload = reload == 0 ? 0x10000 : reload;
  if (c.mode == 3 && c.reload == 1) c.reload = 2;  // a square wave needs a count of two
  c.loaded_ns = now_ns;
}

void Pit::control(uint8_t value, int64_t now_ns) {
  const uint8_t channel = value >> 6;
  const uint8_t access = (value >> 4) & 3;
  if (channel == 3) {  // read-back: bit 5 clear latches the counts of the channels named
    if (!(value & 0x20))
      for (uint8_t k = 0; k < 3; ++k)
        if (value & (2 << k)) latch(channels_[k], now_ns);
    return;
  }
  Channel& c = channels_[channel];
  if (access == 0) return latch(c, now_ns);
  c.access = access;
  c.mode = (value >> 1) & 7;
  if (c.mode > 5) c.mode &= 3;  // modes 6 and 7 are 2 and 3
  c.read_high = c.write_high = false;
  c.latched = false;
}

}  // namespace platform::pc
