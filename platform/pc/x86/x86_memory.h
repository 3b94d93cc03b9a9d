#pragma once
// What the emulated CPU reaches: the PC's megabyte (and the HMA while A20 is on), the
// video window routed to the BIOS's text screen, the ROM area read-only, and the I/O
// ports through the BIOS. Nothing here touches the host.
#include <cstdint>

#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/real_mode.h"

namespace platform::pc {

class X86Memory {
 public:
  X86Memory(RealModeMemory& memory, Bios& bios) : memory_(memory), bytes_(memory.bytes().data()), bios_(bios) {}

  // The CPU's memory and port accesses, as libx86emu's memio handler gives them
  // (its X86EMU_MEMIO_* type: size in the low byte, kind above). Always succeeds.
  unsigned access(uint32_t address, uint32_t* value, unsigned type);

  uint8_t read8(uint32_t address);
  void write8(uint32_t address, uint8_t value);

 private:
  uint32_t wrapped(uint32_t address) const {
    return memory_.a20() ? address % static_cast<uint32_t>(real_mode_memory_bytes) : address & 0xFFFFF;
  }
  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // An instruction fetch. The library writes a text for each LOCK or REP prefix into a
  // buffer of its own without a bound: an instruction of more than 14 prefixes (longer
  // than any a CPU runs) is cut there and fetched as an invalid instruction (0Fh FFh).
  uint8_t fetch8(uint32_t address);

  RealModeMemory& memory_;
  uint8_t* bytes_;
  Bios& bios_;
  int prefixes_in_a_row_ = 0;
  bool cut_pending_ = false;
};

}  // namespace platform::pc
