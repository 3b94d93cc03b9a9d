/*
 * Answers the CPU's accesses: access() splits them by kind into port reads, port writes, memory
 * writes, instruction fetches and plain reads. Memory below the video window is copied directly;
 * wider or single accesses elsewhere go byte by byte through read8 and write8, which apply the A20
 * wrap before choosing between memory and the BIOS's screen. Single-byte fetches pass through
 * fetch8, whose prefix count and pending cut carry over from one call to the next.
 */
#include "platform/pc/x86/x86_memory.h"

#include <x86emu.h>

#include <cstring>

namespace platform::pc {
namespace {
// Below the video window every access is plain memory.
constexpr uint32_t plain_below = 0xA0000;
constexpr uint32_t rom_to = 0x100000;
constexpr uint16_t fast_a20_port = 0x92;
}  // namespace

uint8_t X86Memory::read8(uint32_t address) {
  // With A20 off the address keeps 20 bits, so 100010h reads the byte at 00010h.
  const uint32_t a = wrapped(address);
  if (Bios::is_video_address(a)) return bios_.video_read(a);
  return bytes_[a];
}

void X86Memory::write8(uint32_t address, uint8_t value) {
  const uint32_t a = wrapped(address);
  if (a < plain_below || a >= rom_to) {
    bytes_[a] = value;
  } else if (Bios::is_video_address(a)) {
    bios_.video_write(a, value);
  }
  // The ROM area (C0000h-FFFFFh) takes no writes: the PC's interrupt code lives there.
}

uint8_t X86Memory::fetch8(uint32_t address) {
  if (cut_pending_) {
    cut_pending_ = false;
    return 0xFF;
  }
  const uint8_t b = address < plain_below ? bytes_[address] : read8(address);
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:
      // Fourteen prefixes pass; the fifteenth in a row comes back as 0Fh, and FFh follows on the
      // next fetch.
      if (++prefixes_in_a_row_ > 14) {
        prefixes_in_a_row_ = 0;
        cut_pending_ = true;
        return 0x0F;
      }
      return b;
    default:
      prefixes_in_a_row_ = 0;
      return b;
  }
}

uint8_t X86Memory::port_in(uint16_t port) {
  if (port == fast_a20_port) return memory_.a20() ? 0x02 : 0x00;
  return bios_.port_in(port);
}

void X86Memory::port_out(uint16_t port, uint8_t value) {
  if (port == fast_a20_port) {
    memory_.set_a20((value & 0x02) != 0);
    return;
  }
  bios_.port_out(port, value);
}

unsigned X86Memory::access(uint32_t address, uint32_t* value, unsigned type) {
  const unsigned size = type & 0xFF;
  const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
  switch (type & ~0xFFu) {
    case X86EMU_MEMIO_I: {
      const auto port = static_cast<uint16_t>(address);
      uint32_t v = 0;
      // Each byte is a port of its own, low byte first: a word read at 91h has port 92h as its
      // high byte.
      for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{port_in(static_cast<uint16_t>(port + i))} << (8 * i);
      *value = v;
      return 0;
    }
    case X86EMU_MEMIO_O: {
      const auto port = static_cast<uint16_t>(address);
      for (unsigned i = 0; i < bytes; ++i) port_out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(*value >> (8 * i)));
      return 0;
    }
    case X86EMU_MEMIO_W:
      // Both tests are needed because the sum can wrap: four bytes at FFFFFFFFh give 3, which
      // would pass the second test alone. A word at 9FFFFh fails the second and is split across
      // the border.
      if (address < plain_below && address + bytes <= plain_below) {
        const uint32_t v = *value;
        std::memcpy(bytes_ + address, &v, bytes);  // little-endian host: the low bytes first
        return 0;
      }
      for (unsigned i = 0; i < bytes; ++i) write8(address + i, static_cast<uint8_t>(*value >> (8 * i)));
      return 0;
    case X86EMU_MEMIO_X:
      if (bytes == 1) {
        *value = fetch8(address);
        return 0;
      }
      prefixes_in_a_row_ = 0;
      cut_pending_ = false;
      [[fallthrough]];
    default: {  // reads and wider instruction fetches
      if (address < plain_below && address + bytes <= plain_below) {
        uint32_t v = 0;
        std::memcpy(&v, bytes_ + address, bytes);
        *value = v;
        return 0;
      }
      uint32_t v = 0;
      for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{read8(address + i)} << (8 * i);
      *value = v;
      return 0;
    }
  }
}

}  // namespace platform::pc
