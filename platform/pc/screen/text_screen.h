#pragma once
// The PC's text video memory: eight pages of 80x25 cells (one in mode 7), the
// cursor, the mode and the active page.
#include <array>
#include <functional>

#include "platform/video.h"

namespace platform::pc {

class TextScreen : public Video {
 public:
  explicit TextScreen(uint8_t mode);

  Cell cell(int row, int col) const override;
  void set_cell(int row, int col, Cell value) override;
  void read_cells(int row, int col, std::span<Cell> cells) const override;
  void write_cells(int row, int col, std::span<const Cell> cells) override;
  CursorPos cursor() const override { return cursor_; }
  void set_cursor(CursorPos pos) override;
  uint8_t mode() const override { return mode_; }
  void set_mode(uint8_t mode) override;
  uint8_t active_page() const override { return page_; }
  void set_active_page(uint8_t page) override;
  uint8_t read_video_memory(uint32_t offset) const override;
  void copy_video_memory(uint32_t offset, std::span<uint8_t> out) const override;
  void teletype(uint8_t ch) override;

  // Called for BEL in teletype output.
  std::function<void()> on_bell;

  // Counts the changes to what the screen shows (cells, cursor, mode, page), so that
  // presenting can tell a changed screen without comparing it.
  uint64_t generation() const override { return generation_; }

  // Bytes of one display page in a mode: 2,048 in 40-column modes, 4,096 in 80-column text modes.
  static uint32_t page_bytes(uint8_t mode);

 private:
  std::size_t offset_of(int row, int col) const;
  bool run_fits(int row, int col, std::size_t cells) const;
  void scroll_up();

  static constexpr uint32_t memory_bytes = 0x8000;
  std::array<uint8_t, memory_bytes> memory_{};
  CursorPos cursor_;
  uint8_t mode_ = mode_colour_text;
  uint8_t page_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace platform::pc
