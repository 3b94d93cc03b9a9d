/*
 * Keeps text video memory as pairs of character and attribute bytes, with a cursor and an active
 * page. Cell access goes through offset_of and so follows the active page, while the raw reads
 * count from the start of the memory. ScreenPresenter compares generation_ to see whether a frame
 * is due, so code that changes the cells, cursor_ or page_ has to raise it.
 */
#include "platform/pc/screen/text_screen.h"

#include <algorithm>
#include <cstring>

namespace platform::pc {

TextScreen::TextScreen(uint8_t mode) { set_mode(mode); }

uint32_t TextScreen::page_bytes(uint8_t mode) {
  if (mode <= 1) return 2048;
  if (mode <= 3 || mode == 7) return 4096;
  return 16384;
}

std::size_t TextScreen::offset_of(int row, int col) const {
  // In mode 3, page 1, row 2, column 5 of an 80-column screen is at 4096 + (2 * 80 + 5) * 2 =
  // 4426.
  return page_ * page_bytes(mode_) + static_cast<std::size_t>((row * screen_cols + col) * 2);
}

Cell TextScreen::cell(int row, int col) const {
  if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{0, 0};
  std::size_t at = offset_of(row, col);
  if (at + 1 >= memory_.size()) return Cell{0, 0};
  return Cell{memory_[at], memory_[at + 1]};
}

void TextScreen::set_cell(int row, int col, Cell value) {
  if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
  std::size_t at = offset_of(row, col);
  if (at + 1 >= memory_.size()) return;
  // An unchanged cell leaves generation_ alone, so rewriting the same text causes no new frame.
  if (memory_[at] == value.ch && memory_[at + 1] == value.attr) return;
  memory_[at] = value.ch;
  memory_[at + 1] = value.attr;
  ++generation_;
}

// A window's field is written a row at a time: a run within the row is one stretch of
// memory, checked once; any other goes a cell at a time.
bool TextScreen::run_fits(int row, int col, std::size_t cells) const {
  return row >= 0 && row < screen_rows && col >= 0 && cells <= static_cast<std::size_t>(screen_cols - col) &&
         (cells == 0 || offset_of(row, col) + 2 * cells <= memory_.size());
}

void TextScreen::read_cells(int row, int col, std::span<Cell> cells) const {
  if (!run_fits(row, col, cells.size())) {
    // Taken singly, cells outside the screen read as zero cells; the qualified call stays with
    // this class's version of cell.
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = TextScreen::cell(row, col + static_cast<int>(k));
    return;
  }
  const uint8_t* at = memory_.data() + offset_of(row, col);
  for (Cell& c : cells) {
    c = Cell{at[0], at[1]};
    at += 2;
  }
}

void TextScreen::write_cells(int row, int col, std::span<const Cell> cells) {
  if (!run_fits(row, col, cells.size())) {
    for (std::size_t k = 0; k < cells.size(); ++k) TextScreen::set_cell(row, col + static_cast<int>(k), cells[k]);
    return;
  }
  uint8_t* at = memory_.data() + offset_of(row, col);
  for (const Cell& c : cells) {
    if (at[0] != c.ch || at[1] != c.attr) {
      at[0] = c.ch;
      at[1] = c.attr;
      ++generation_;
    }
    at += 2;
  }
}

void TextScreen::set_cursor(CursorPos pos) {
  if (pos.row < 0) pos.row = 0;
  if (pos.row >= screen_rows) pos.row = screen_rows - 1;
  if (pos.col < 0) pos.col = 0;
  if (pos.col >= screen_cols) pos.col = screen_cols - 1;
  if (pos == cursor_) return;
  cursor_ = pos;
  ++generation_;
}

void TextScreen::set_mode(uint8_t mode) {
  mode_ = mode;
  page_ = 0;
  // Every page is blanked, so a later set_active_page shows no text from the former mode.
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 0x07;
  }
  cursor_ = {};
  ++generation_;
}

void TextScreen::set_active_page(uint8_t page) {
  uint32_t pages = memory_bytes / page_bytes(mode_);
  // The mono text mode has page 0 alone; a page beyond the last is ignored.
  if (mode_ == mode_mono_text) pages = 1;
  if (page < pages && page != page_) {
    page_ = page;
    ++generation_;
  }
}

uint8_t TextScreen::read_video_memory(uint32_t offset) const {
  uint32_t limit = mode_ == mode_mono_text ? page_bytes(mode_) : memory_bytes;
  return offset < limit ? memory_[offset] : 0;
}

void TextScreen::copy_video_memory(uint32_t offset, std::span<uint8_t> out) const {
  const uint32_t limit = mode_ == mode_mono_text ? page_bytes(mode_) : memory_bytes;
  // Bytes past the limit are given as zeros: with a limit of 4096, 10 bytes from 4090 are 6 held
  // and 4 zeros.
  const std::size_t held = offset < limit ? std::min<std::size_t>(out.size(), limit - offset) : 0;
  std::copy_n(memory_.begin() + offset, held, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(held), out.end(), uint8_t{0});
}

void TextScreen::scroll_up() {
  const std::size_t start = offset_of(0, 0), row_bytes = std::size_t{screen_cols} * 2;
  const std::size_t end = offset_of(screen_rows - 1, screen_cols - 1) + 2;
  if (end <= memory_.size()) {  // the page as one block: a program printing many lines scrolls often
    // The new bottom row takes the attribute of the old one's first cell, so its colour goes on.
    const uint8_t attr = memory_[end - row_bytes + 1];
    // Source and target overlap by all but one row, hence memmove.
    std::memmove(&memory_[start], &memory_[start + row_bytes], end - start - row_bytes);
    for (std::size_t at = end - row_bytes; at < end; at += 2) memory_[at] = ' ', memory_[at + 1] = attr;
    ++generation_;
    return;
  }
  // Here the page runs past the memory: cell and set_cell check each access, so cells beyond the
  // end read as zero and writes to them are dropped.
  for (int r = 1; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) set_cell(r - 1, c, cell(r, c));
  uint8_t attr = cell(screen_rows - 1, 0).attr;
  for (int c = 0; c < screen_cols; ++c) set_cell(screen_rows - 1, c, Cell{' ', attr});
}

void TextScreen::teletype(uint8_t ch) {
  ++generation_;  // the cursor moves, whatever the character
  switch (ch) {
    case '\r': cursor_.col = 0; return;
    case '\n':
      if (++cursor_.row >= screen_rows) {
        cursor_.row = screen_rows - 1;
        scroll_up();
      }
      return;
    case '\b':
      if (cursor_.col > 0) --cursor_.col;
      return;
    case 0x07:
      if (on_bell) on_bell();
      return;
    default: break;
  }
  Cell here = cell(cursor_.row, cursor_.col);
  set_cell(cursor_.row, cursor_.col, Cell{ch, here.attr});
  if (++cursor_.col >= screen_cols) {
    cursor_.col = 0;
    // A character in the last column wraps at once through the line feed, which scrolls on the
    // bottom row, so the cursor does not rest past the edge.
    teletype('\n');
  }
}

}  // namespace platform::pc
