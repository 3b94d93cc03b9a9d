#pragma once
// The BIOS of the PC's x86 programs: INT 10h (text modes 3 and 7), 11h, 12h, 16h and
// 1Ah, the data area at 40:0, the ports a text-mode program touches, the timer, and
// the text video memory at B800h (B000h in mode 7), which is the PC's text screen.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/bios/crtc.h"
#include "platform/pc/bios/keyboard_buffer.h"
#include "platform/pc/bios/pit.h"
#include "platform/pc/bios/real_mode.h"
#include "platform/pc/bios/tick_count.h"
#include "platform/pc/bios/vga_colours.h"
#include "platform/pc/bios/video_memory.h"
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
  // The note is the part after the program's path, which the caller puts before it
  // with a blank between: "needs graphics mode 13h, which this PC does not have".
  // Besides 10h, 11h, 12h, 16h and 1Ah: 08h and 09h are the BIOS's own handlers of
  // the timer and the keyboard (a program's handler chains to them), 15h answers
  // "unsupported", and 2Fh, 33h and 67h answer as when no multiplex handler, mouse
  // driver or expanded memory is installed.
  Outcome interrupt(uint8_t n, Registers& r);
  const std::string& ending_note() const { return ending_note_; }

  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // Video memory: addresses A0000h-BFFFFh. Reads and writes of the visible text page
  // are the text screen's cells; the mode's other pages are plain memory, and what
  // the mode does not decode reads FFh.
  static bool is_video_address(uint32_t address) { return address >= 0xA0000 && address < 0xC0000; }
  uint8_t video_read(uint32_t address);
  void video_write(uint32_t address, uint8_t value);

  // Hardware interrupts the engine delivers between instructions: timer ticks due by
  // the host clock at 18.2 Hz since the last call (the tick count at 40:6Ch advances
  // with them), and whether a key arrived for INT 9.
  // Ticks come at the rate the program set on the timer chip (18.2 Hz unless it
  // changed it), at most a few at once after a stall; none while the interrupt
  // controller masks them. A key arrived when its make or break code is ready at
  // port 60h; the key is in the buffer already. While vector 9 is what it was at
  // reset() the BIOS's own handler has taken the code; after a program set its own,
  // the engine delivers INT 9 to it, and a code the program read from port 60h and
  // never passed on to the BIOS (interrupt(9)) takes its key out of the buffer, as a
  // program's own keyboard handler does on a PC. Both calls let the PC present its
  // screen and take in keys now and then, so a program that only computes or polls
  // leaves the screen and keys moving.
  unsigned timer_ticks_due();
  bool key_arrived();

 private:
  // INT 10h (video_bios.cpp).
  Outcome video_service(Registers& r);
  Outcome set_mode(uint8_t requested);
  void write_video_data_area();
  void follow_screen();  // the screen as others left it (a DOS write moved the cursor)
  CursorPos page_cursor(uint8_t page) const;
  void set_page_cursor(uint8_t page, CursorPos pos);
  void select_page(uint8_t page);
  void scroll(const Registers& r, bool up);
  void write_cells(uint8_t page, uint8_t ch, std::optional<uint8_t> attr, uint16_t count);
  void teletype(uint8_t page, uint8_t ch, std::optional<uint8_t> attr = std::nullopt);
  void write_string(Registers& r);
  void palette_service(Registers& r);
  // INT 16h (keyboard_bios.cpp).
  void keyboard_service(Registers& r);
  // INT 1Ah and the clock chip at ports 70h/71h (clock_bios.cpp).
  void clock_service(Registers& r);
  uint8_t cmos_read(uint8_t index) const;
  // The rest (bios.cpp).
  void breathe(int64_t now_ns);
  uint32_t keyboard_vector() const;
  void write_rom_identity();

  RealModeMemory& memory_;
  Video& video_;
  Keyboard& keyboard_;
  Machine& machine_;
  uint16_t memory_kb_;
  std::string ending_note_;

  VideoMemory screen_memory_;
  Crtc crtc_;
  VgaColours colours_;
  CursorPos cursor_seen_{-1, -1};  // the screen's cursor as the BIOS last saw it
  KeyboardBuffer keys_;
  Pit pit_;
  TickCount ticks_;
  int64_t rtc_offset_s_ = 0;  // the clock chip's time against the host's, once a program sets it
  uint8_t cmos_index_ = 0;
  // The timer's interrupts: counted from when channel 0 was last loaded.
  int64_t irq0_from_ns_ = 0;
  int64_t irq0_given_ = 0;
  int64_t next_breath_ns_ = 0;
  uint32_t own_keyboard_vector_ = 0;  // vector 9 as reset() found it: the BIOS's handler
  // Ports.
  uint8_t pic_mask_ = 0xB8, slave_pic_mask_ = 0x8F;
  uint8_t port61_ = 0;
  int64_t last_beep_ns_ = 0;
  bool kbc_output_next_ = false;  // the next byte at port 60h is the controller's output port (A20)
  uint8_t sequencer_index_ = 0, graphics_index_ = 0;
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 9> graphics_{};
};

}  // namespace platform::pc
