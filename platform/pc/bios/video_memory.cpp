/*
 * Presents the text screen as video memory, by byte address or by cell. The cells of the visible
 * page live in video_ and the rest in hidden_, so the visible page's own copy in hidden_ goes out
 * of date as the screen changes. Changing page, or mode without clearing, therefore first saves
 * the screen to hidden_, then moves page_, then paints the new page from hidden_.
 */
#include "platform/pc/bios/video_memory.h"

#include <array>

namespace platform::pc {

namespace {
constexpr uint32_t window_bytes = 0x20000;
constexpr uint32_t segment_bytes = 0x8000;
}  // namespace

VideoMemory::VideoMemory(Video& video) : video_(video), hidden_(window_bytes, 0) { adopt(); }

void VideoMemory::adopt() {
  mode_ = video_.mode();
  page_ = video_.active_page();
  const uint32_t start = segment_base() - window_base;
  const uint32_t limit = pages() * page_bytes;
  video_.copy_video_memory(0, std::span(hidden_).subspan(start, limit));
  // Memory past the last page has no source in video_, so it is filled with blanks: characters at
  // even offsets, attribute 07h at odd ones.
  for (uint32_t k = limit; k < segment_bytes; ++k) hidden_[start + k] = k % 2 ? 0x07 : ' ';
}

// Only the current mode's 32 KB segment answers; elsewhere reads give FFh and writes are dropped.
bool VideoMemory::decoded(uint32_t address) const {
  return address >= segment_base() && address < segment_base() + segment_bytes;
}

// Sets row and col only when it returns true. With 80 columns, byte 163 of the visible page is
// cell 81, so row 1, column 1; bytes past the last cell fall through to hidden_.
bool VideoMemory::on_screen(uint32_t address, int& row, int& col) const {
  const uint32_t visible = segment_base() + page_ * page_bytes;
  if (address < visible) return false;
  const uint32_t cell = (address - visible) / 2;
  if (cell >= static_cast<uint32_t>(screen_rows * screen_cols)) return false;
  row = static_cast<int>(cell / screen_cols);
  col = static_cast<int>(cell % screen_cols);
  return true;
}

uint8_t VideoMemory::read(uint32_t address) const {
  if (!decoded(address)) return 0xFF;
  int row = 0, col = 0;
  if (on_screen(address, row, col)) {
    const Cell c = video_.cell(row, col);
    return address % 2 ? c.attr : c.ch;
  }
  return hidden_[address - window_base];
}

void VideoMemory::write(uint32_t address, uint8_t value) {
  if (!decoded(address)) return;
  int row = 0, col = 0;
  if (on_screen(address, row, col)) {
    // One byte is half a cell, so the cell is fetched first to keep the other half.
    Cell c = video_.cell(row, col);
    (address % 2 ? c.attr : c.ch) = value;
    video_.set_cell(row, col, c);
    return;
  }
  hidden_[address - window_base] = value;
}

Cell VideoMemory::cell(uint8_t page, int row, int col) const {
  // INT 10h function 08h passes the stored cursor unchecked, so a position off the screen reads as
  // a blank.
  if (page >= pages() || row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{' ', 0x07};
  if (page == page_) return video_.cell(row, col);
  const uint32_t at = address_of(page, row, col) - window_base;
  return Cell{hidden_[at], hidden_[at + 1]};
}

void VideoMemory::set_cell(uint8_t page, int row, int col, Cell value) {
  if (page >= pages() || row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
  if (page == page_) return video_.set_cell(row, col, value);
  const uint32_t at = address_of(page, row, col) - window_base;
  hidden_[at] = value.ch;
  hidden_[at + 1] = value.attr;
}

void VideoMemory::save_visible() {
  std::array<Cell, screen_cols> row{};
  for (int r = 0; r < screen_rows; ++r) {
    video_.read_cells(r, 0, row);
    for (int c = 0; c < screen_cols; ++c) {
      const uint32_t at = address_of(page_, r, c) - window_base;
      hidden_[at] = row[static_cast<std::size_t>(c)].ch;
      hidden_[at + 1] = row[static_cast<std::size_t>(c)].attr;
    }
  }
}

void VideoMemory::show_page() {
  std::array<Cell, screen_cols> row{};
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols; ++c) {
      const uint32_t at = address_of(page_, r, c) - window_base;
      row[static_cast<std::size_t>(c)] = Cell{hidden_[at], hidden_[at + 1]};
    }
    video_.write_cells(r, 0, row);
  }
}

void VideoMemory::select_page(uint8_t page) {
  if (page >= pages() || page == page_) return;
  // Must come before page_ changes, since the save goes to the address of page_.
  save_visible();
  page_ = page;
  video_.set_active_page(page);
  show_page();
}

void VideoMemory::set_mode(uint8_t mode, bool clear) {
  if (!clear) save_visible();
  // Taken before the switch, to tell afterwards whether the text moved to another segment.
  const uint32_t old_base = segment_base();
  video_.set_mode(mode);
  mode_ = video_.mode();
  page_ = video_.active_page();
  if (clear) {
    for (uint32_t k = 0; k < window_bytes; k += 2) {
      hidden_[k] = ' ';
      hidden_[k + 1] = 0x07;
    }
    return;
  }
  // One memory behind both segments: what it held shows from its start in the new mode.
  if (old_base != segment_base())
    for (uint32_t k = 0; k < segment_bytes; ++k)
      hidden_[segment_base() - window_base + k] = hidden_[old_base - window_base + k];
  show_page();
}

}  // namespace platform::pc
