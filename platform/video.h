#pragma once
// The BIOS text-mode video service: 80x25 cells of a CP437 byte and an attribute,
// a cursor, the video mode and the active page. Cells can be read back as a program
// reads them from video memory at B800h (B000h in mode 7).
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct CursorPos {
  int row = 0;
  int col = 0;
  bool operator==(const CursorPos&) const = default;
};

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
inline constexpr uint8_t mode_colour_text = 3;
inline constexpr uint8_t mode_mono_text = 7;

class Video {
 public:
  virtual ~Video() = default;

  virtual Cell cell(int row, int col) const = 0;
  // Writes character and attribute (BIOS write character and attribute).
  virtual void set_cell(int row, int col, Cell value) = 0;
  // A run of cells of one row from col on, each as cell and set_cell take it, at once.
  virtual void read_cells(int row, int col, std::span<Cell> cells) const {
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = cell(row, col + static_cast<int>(k));
  }
  virtual void write_cells(int row, int col, std::span<const Cell> cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) set_cell(row, col + static_cast<int>(k), cells[k]);
  }
  virtual CursorPos cursor() const = 0;
  virtual void set_cursor(CursorPos pos) = 0;

  virtual uint8_t mode() const = 0;
  // Setting the mode, even the current one, blanks the screen and homes the cursor.
  virtual void set_mode(uint8_t mode) = 0;
  virtual uint8_t active_page() const = 0;
  virtual void set_active_page(uint8_t page) = 0;

  // One byte of text video memory, counted from the start of the segment
  // (B800h, or B000h in mode 7); bytes outside the visible page read as 0.
  virtual uint8_t read_video_memory(uint32_t offset) const = 0;
  // The bytes from offset on, as read_video_memory gives them one by one.
  virtual void copy_video_memory(uint32_t offset, std::span<uint8_t> out) const {
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = read_video_memory(offset + static_cast<uint32_t>(k));
  }

  // Teletype output as DOS standard output does it: the character lands at the
  // cursor and the cell keeps its attribute; CR, LF, BS and BEL act; the screen
  // scrolls up at the bottom.
  virtual void teletype(uint8_t ch) = 0;
  // A count that moves with every change of the cells, so that a look at a screen
  // seen already can be spared; 0 where the screen keeps none.
  virtual uint64_t generation() const { return 0; }
};

}  // namespace platform
