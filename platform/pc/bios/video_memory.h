#pragma once
// The text video memory as a program addresses it: B800h (B000h in mode 7) with its
// pages. The visible page is the PC's text screen itself, so direct writes show at
// once and reads give its cells; the hidden pages are kept here and change places
// with the screen's cells when the visible page changes. Addresses the mode does not
// decode (A0000h-AFFFFh, and the other adapter's segment) read FFh, as on a VGA.
#include <cstdint>
#include <vector>

#include "platform/video.h"

namespace platform::pc {

class VideoMemory {
 public:
  explicit VideoMemory(Video& video);

  // Takes the screen's mode and visible page as they are, and its hidden pages.
  void adopt();
  // Whether the screen's mode or page was changed by someone else since.
  bool stale() const { return video_.mode() != mode_ || video_.active_page() != page_; }

  // Sets a text mode; without clear the cells stay as they are.
  void set_mode(uint8_t mode, bool clear);
  uint8_t mode() const { return mode_; }
  uint8_t pages() const { return mode_ == mode_mono_text ? 1 : 8; }
  uint8_t visible_page() const { return page_; }
  void select_page(uint8_t page);
  uint32_t segment_base() const { return mode_ == mode_mono_text ? 0xB0000 : 0xB8000; }
  static constexpr uint32_t page_bytes = 0x1000;

  // A cell of any page; a page beyond the mode's gives blanks and takes nothing.
  Cell cell(uint8_t page, int row, int col) const;
  void set_cell(uint8_t page, int row, int col, Cell value);

  uint8_t read(uint32_t address) const;
  void write(uint32_t address, uint8_t value);

 private:
  static constexpr uint32_t window_base = 0xA0000;
  bool decoded(uint32_t address) const;
  // The cell at address when it lies on the visible page's screen.
  bool on_screen(uint32_t address, int& row, int& col) const;
  uint32_t address_of(uint8_t page, int row, int col) const {
    return segment_base() + page * page_bytes + static_cast<uint32_t>((row * screen_cols + col) * 2);
  }
  void save_visible();
  void show_page();

  Video& video_;
  std::vector<uint8_t> hidden_;  // A0000h-BFFFFh; the visible page's screen lives in video_
  uint8_t mode_ = mode_colour_text;
  uint8_t page_ = 0;
};

}  // namespace platform::pc
