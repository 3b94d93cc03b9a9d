/*
 * Emulates the display controller's register file, with the text screen's own cursor standing in
 * for registers 0Eh and 0Fh. A program selects an index, then reads or writes through it; the two
 * cursor bytes are composed from or turned into a screen position relative to the page start in
 * 0Ch/0Dh. Status is computed from the caller's clock plus one bit of state.
 */
#include "platform/pc/bios/crtc.h"

namespace platform::pc {

namespace {
// A VGA's registers in 80x25 text, colour and monochrome.
constexpr std::array<uint8_t, 0x19> colour_registers{0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                                     0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                     0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
// Differs from the colour set only in register 14h.
constexpr std::array<uint8_t, 0x19> mono_registers{0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                                   0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                   0x8F, 0x28, 0x0F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr int64_t frame_ns = 1'000'000'000 / 70;
constexpr int64_t vertical_retrace_ns = frame_ns / 10;
}  // namespace

void Crtc::reset(uint8_t mode) {
  regs_ = mode == mode_mono_text ? mono_registers : colour_registers;
  index_ = 0;
  // No longer matches a cursor on the screen, so the next location comes from the screen and not
  // from an earlier write.
  cursor_seen_ = CursorPos{-1, -1};
}

uint16_t Crtc::cursor_location() const {
  if (video_.cursor() == cursor_seen_) return written_location_;
  const CursorPos at = video_.cursor();
  // With 80 columns and start 0, row 2, column 5 gives 165, or 00A5h.
  return static_cast<uint16_t>(start() + at.row * screen_cols + at.col);
}

uint8_t Crtc::read() {
  if (index_ >= regs_.size()) return 0xFF;
  if (index_ == cursor_high) return static_cast<uint8_t>(cursor_location() >> 8);
  if (index_ == cursor_low) return static_cast<uint8_t>(cursor_location());
  return regs_[index_];
}

void Crtc::write(uint8_t value) {
  if (index_ >= regs_.size()) return;
  if (index_ != cursor_high && index_ != cursor_low) {
    regs_[index_] = value;
    return;
  }
  // The byte written first stands even while the location it makes is off the screen.
  uint16_t location = cursor_location();
  if (index_ == cursor_high) location = static_cast<uint16_t>((location & 0x00FF) | (value << 8));
  else location = static_cast<uint16_t>((location & 0xFF00) | value);
  // A location off the screen (a way to hide the cursor) leaves the cursor where it is.
  written_location_ = location;
  const int at = location - start();
  if (at >= 0 && at < screen_rows * screen_cols) video_.set_cursor(CursorPos{at / screen_cols, at % screen_cols});
  // Must follow set_cursor: a later mismatch then means something else moved the cursor, and
  // written_location_ is stale.
  cursor_seen_ = video_.cursor();
}

uint8_t Crtc::status(int64_t now_ns) {
  const bool vertical = now_ns % frame_ns < vertical_retrace_ns;
  display_enable_ = !display_enable_;
  // Bit 0 stays set throughout vertical retrace; outside it, successive reads alternate.
  return static_cast<uint8_t>((vertical ? 0x08 : 0) | (vertical || display_enable_ ? 0x01 : 0));
}

void Crtc::set_start(uint16_t characters) {
  regs_[0x0C] = static_cast<uint8_t>(characters >> 8);
  regs_[0x0D] = static_cast<uint8_t>(characters);
}

void Crtc::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  regs_[0x0A] = start_line;
  regs_[0x0B] = end_line;
}

}  // namespace platform::pc
