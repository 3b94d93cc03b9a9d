#pragma once
// Numbered windows stacked over the text screen. The screen is the truth: each
// window keeps what lay beneath it, and output to a window that others overlap goes
// into their saved areas, so closing or raising any window in the stack repaints
// correctly. Asking for anything outside the screen or the stack is a programming
// error that throws ScreenError.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

namespace install::screen {

class ScreenError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using FrameChars = std::array<uint8_t, 6>;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
inline constexpr FrameChars standard_frame = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
inline constexpr int centred_title = 255;

struct WindowSpec {
  int number = 0;
  uint8_t attr = 0x07;
  uint8_t frame_attr = 0;  // 0: no frame
  std::string title;
  int top = 0;
  int left = 0;
  int height = 0;  // counted with the frame
  int width = 0;
  bool clear = true;
  int title_pos = centred_title;
  FrameChars frame = standard_frame;
};

class WindowLayer {
 public:
  WindowLayer(platform::Video& video, platform::Machine& machine) : video_(video), machine_(machine) {}

  void open_window(const WindowSpec& shape);
  void close_window(int number, bool repaint);
  void close_current_window();
  void select_window(int number);
  // Makes an open window current where it stands, without bringing it to the front:
  // output to it then lands beneath the windows that cover it. The hardware cursor
  // stays where it is.
  void select_window_in_place(int number);
  bool window_exists(int number) const;
  int current_window() const;  // 0 when none is open

  void clear_window();
  void write_field(int row, int col, int width, std::string_view text);
  void set_field_attr(int row, int col, int width, uint8_t attr);
  // Both at once, in one pass over the cells: the text in attr, and the lit_width cells
  // from lit_col of the field in lit_attr (a name lighted in its row; the span lies in
  // the field).
  void write_lit_field(int row, int col, int width, std::string_view text, uint8_t attr, int lit_col, int lit_width,
                       uint8_t lit_attr);
  void recolour_window(uint8_t attr);
  void set_cursor(int row, int col);
  void write_newline();
  std::string window_text() const;
  void scroll_window(int rows, int cols);
  void beep();

  // The inside of the current window, in rows and columns.
  int inside_rows() const;
  int inside_cols() const;

 private:
  struct Window;

 public:
  // Everything the layer and the screen hold: the stack, the current window, the
  // cells and the cursor. Restoring it puts all of it back exactly.
  class Snapshot {
    friend class WindowLayer;
    std::vector<Window> stack_;
    int current_ = 0;
    std::vector<platform::Cell> cells_;
    platform::CursorPos cursor_;
  };
  Snapshot snapshot() const;
  void restore(const Snapshot& saved);

 private:
  struct Window {
    WindowSpec shape;
    std::vector<platform::Cell> under;  // the screen area beneath, row by row
    int previous = 0;
    int cursor_row = 0;
    int cursor_col = 0;
    bool contains(int r, int c) const;
    platform::Cell& under_at(int r, int c);
    int in_top() const;
    int in_left() const;
    int in_rows() const;
    int in_cols() const;
  };

  std::size_t index_of(int number) const;  // stack_.size() when not open
  Window& current();
  const Window& current() const;
  platform::Cell get(std::size_t index, int r, int c) const;
  void put(std::size_t index, int r, int c, platform::Cell cell);
  void remove(std::size_t index, bool repaint);
  void draw_frame(std::size_t index);
  void place_hardware_cursor();
  void check_field(int row, int col, int width) const;
  template <bool whole_cells, class Change>
  void change_field(int row, int col, int width, Change change);

  platform::Video& video_;
  platform::Machine& machine_;
  std::vector<Window> stack_;  // bottom first
  int current_ = 0;
};

}  // namespace install::screen
