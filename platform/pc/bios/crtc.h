#pragma once
// The display controller's registers (index at 3D4h, data at 3D5h; 3B4h/3B5h in mode
// 7): the cursor location registers 0Eh/0Fh are the text screen's cursor, the rest
// keep what was written. The status port (3DAh, 3BAh) shows retraces: the display
// enable bit changes at every read and the vertical retrace comes 70 times a second,
// so that loops waiting for either end.
#include <array>
#include <cstdint>

#include "platform/video.h"

namespace platform::pc {

class Crtc {
 public:
  explicit Crtc(Video& video) : video_(video) { reset(mode_colour_text); }

  // The registers as the BIOS sets them for a text mode.
  void reset(uint8_t mode);
  void select(uint8_t index) { index_ = index; }
  uint8_t selected() const { return index_; }
  uint8_t read();
  void write(uint8_t value);
  uint8_t status(int64_t now_ns);

  // The visible page's start in characters (registers 0Ch/0Dh).
  void set_start(uint16_t characters);
  void set_cursor_shape(uint8_t start, uint8_t end);

  static constexpr uint8_t cursor_high = 0x0E, cursor_low = 0x0F;

 private:
  uint16_t start() const { return static_cast<uint16_t>(regs_[0x0C] << 8 | regs_[0x0D]); }
  uint16_t cursor_location() const;

  Video& video_;
  std::array<uint8_t, 0x19> regs_{};
  uint8_t index_ = 0;
  bool display_enable_ = false;
  // The location as last written, while the cursor stays where that put it.
  uint16_t written_location_ = 0;
  CursorPos cursor_seen_{-1, -1};
};

}  // namespace platform::pc
