#pragma once
// What a real-mode service sees of the CPU: the 16-bit registers of the call and the
// PC's one megabyte of memory (with the 64 KB past it that a segment of FFFFh reaches
// while A20 is on). The x86 engine fills a Registers from its CPU before a service and
// takes it back after; the memory is the engine's own, shared.
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::pc {

inline constexpr std::size_t real_mode_memory_bytes = 0x110000;  // 1 MB and the HMA

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
  uint16_t cs = 0, ds = 0, es = 0, ss = 0, ip = 0;
  uint16_t flags = 0x0202;  // bit 0 carry, bit 6 zero, bit 9 interrupts enabled

  static constexpr uint16_t carry = 0x0001, zero = 0x0040, interrupts = 0x0200;
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_flag(uint16_t flag, bool on) { flags = static_cast<uint16_t>(on ? (flags | flag) : (flags & ~flag)); }
};

// Real-mode memory as segment:offset, wrapping at 1 MB unless A20 is on.
class RealModeMemory {
 public:
  explicit RealModeMemory(std::span<uint8_t> bytes) : bytes_(bytes) {}
  static uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t{segment} << 4) + offset; }
  uint8_t read8(uint32_t address) const { return bytes_[wrap(address)]; }
  void write8(uint32_t address, uint8_t v) { bytes_[wrap(address)] = v; }
  uint16_t read16(uint32_t address) const {
    return static_cast<uint16_t>(read8(address) | (read8(address + 1) << 8));
  }
  void write16(uint32_t address, uint16_t v) {
    write8(address, static_cast<uint8_t>(v));
    write8(address + 1, static_cast<uint8_t>(v >> 8));
  }
  std::span<uint8_t> bytes() { return bytes_; }
  bool a20() const { return a20_; }
  void set_a20(bool on) { a20_ = on; }

 private:
  uint32_t wrap(uint32_t address) const {
    return a20_ ? static_cast<uint32_t>(address % real_mode_memory_bytes) : address & 0xFFFFF;
  }
  std::span<uint8_t> bytes_;
  bool a20_ = false;
};

}  // namespace platform::pc
