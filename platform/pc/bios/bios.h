#pragma once
// The BIOS of the PC's x86 programs: INT 10h (text modes 3 and 7), 11h, 12h, 16h and
// 1Ah, the data area at 40:0, the ports a text-mode program touches, the timer, and
// the text video memory at B800h (B000h in mode 7), which is the PC's text screen.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/bios/real_mode.h"
#include "platform/video.h"

namespace platform::pc {

class Bios {
 public:
  Bios(RealModeMemory& memory, Video& video, Keyboard& keyboard, Machine& machine, uint16_t memory_kb);

  // Writes the data area at 40:0 from the PC's state (equipment word, memory size,
  // video mode, columns, cursor, tick count, the keyboard buffer's pointers).
  void reset();

  enum class Outcome { handled, not_mine, end_program };
  // Answers software interrupt n when it is a BIOS service; end_program when the
  // program asked for something the PC cannot give (a graphics mode), with a note.
  Outcome interrupt(uint8_t n, Registers& r);
  const std::string& ending_note() const { return ending_note_; }

  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // Video memory: addresses A0000h-BFFFFh. Reads and writes of the visible text page
  // are the text screen's cells; the rest of the window is plain memory.
  static bool is_video_address(uint32_t address) { return address >= 0xA0000 && address < 0xC0000; }
  uint8_t video_read(uint32_t address);
  void video_write(uint32_t address, uint8_t value);

  // Hardware interrupts the engine delivers between instructions: timer ticks due by
  // the host clock at 18.2 Hz since the last call (the tick count at 40:6Ch advances
  // with them), and whether a key arrived for INT 9.
  unsigned timer_ticks_due();
  bool key_arrived();

 private:
  RealModeMemory& memory_;
  Video& video_;
  Keyboard& keyboard_;
  Machine& machine_;
  uint16_t memory_kb_;
  std::string ending_note_;
};

}  // namespace platform::pc
