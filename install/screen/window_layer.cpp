/*
 * Keeps a stack of overlapping text windows, each holding the screen cells it covered. The screen
 * holds the topmost cell of each position, and a covered cell lives in the saved area of a window
 * above it. Reading and writing go through get and put, which find that place, so a window can
 * change while others lie over it. The current window is known by number and need not be on top;
 * most drawing calls work on it in coordinates inside its frame.
 */
#include "install/screen/window_layer.h"

#include <algorithm>
#include <array>
#include <span>

namespace install::screen {

using platform::Cell;

bool WindowLayer::Window::contains(int r, int c) const {
  // Takes screen coordinates, with the far edges excluded: top 5 and height 3 cover rows 5 to 7.
  return r >= shape.top && r < shape.top + shape.height && c >= shape.left && c < shape.left + shape.width;
}

// The saved cells lie row by row, and the position must be inside the window. With top 5, left 20
// and width 10, cell (6, 23) is entry 13.
Cell& WindowLayer::Window::under_at(int r, int c) {
  return under[static_cast<std::size_t>((r - shape.top) * shape.width + (c - shape.left))];
}

// A frame attribute of 0 means no frame. Otherwise the frame takes one cell on each side, so a
// 10x40 window has 8x38 inside.
int WindowLayer::Window::in_top() const { return shape.top + (shape.frame_attr ? 1 : 0); }
int WindowLayer::Window::in_left() const { return shape.left + (shape.frame_attr ? 1 : 0); }
int WindowLayer::Window::in_rows() const { return shape.height - (shape.frame_attr ? 2 : 0); }
int WindowLayer::Window::in_cols() const { return shape.width - (shape.frame_attr ? 2 : 0); }

// Gives the stack size when the number is not open. A number occurs once at most, since
// open_window removes the old holder first.
std::size_t WindowLayer::index_of(int number) const {
  for (std::size_t i = 0; i < stack_.size(); ++i)
    if (stack_[i].shape.number == number) return i;
  return stack_.size();
}

// The reference points into the stack and does not survive a window being added or removed.
WindowLayer::Window& WindowLayer::current() {
  std::size_t i = index_of(current_);
  if (i == stack_.size()) throw ScreenError("window layer: no window is current");
  return stack_[i];
}

const WindowLayer::Window& WindowLayer::current() const {
  std::size_t i = index_of(current_);
  if (i == stack_.size()) throw ScreenError("window layer: no window is current");
  return stack_[i];
}

// A cell of window index as it stands: on the screen, or in the saved area of the
// lowest window above it that covers the cell.
Cell WindowLayer::get(std::size_t index, int r, int c) const {
  // The search runs upwards and stops at the first cover, because that window saved what lay
  // directly beneath it. With A, B and C stacked over one cell, A's cell is in B, B's is in C and
  // C's is on the screen.
  for (std::size_t j = index + 1; j < stack_.size(); ++j)
    if (stack_[j].contains(r, c))
      return stack_[j].under[static_cast<std::size_t>((r - stack_[j].shape.top) * stack_[j].shape.width + (c - stack_[j].shape.left))];
  return video_.cell(r, c);
}

// The counterpart of get: a covered cell is changed in the saved area, so it shows once the
// windows above are closed.
void WindowLayer::put(std::size_t index, int r, int c, Cell cell) {
  for (std::size_t j = index + 1; j < stack_.size(); ++j)
    if (stack_[j].contains(r, c)) {
      stack_[j].under_at(r, c) = cell;
      return;
    }
  video_.set_cell(r, c, cell);
}

// Takes a window out of the stack, leaving current_ and the previous links to the caller. With
// repaint its saved cells go back to where its own cells stand, on the screen or in a higher
// window's saved area. That has to happen before the erase, while index still tells which windows
// lie above.
void WindowLayer::remove(std::size_t index, bool repaint) {
  Window& w = stack_[index];
  if (repaint)
    for (int r = w.shape.top; r < w.shape.top + w.shape.height; ++r)
      for (int c = w.shape.left; c < w.shape.left + w.shape.width; ++c) put(index, r, c, w.under_at(r, c));
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
}

void WindowLayer::draw_frame(std::size_t index) {
  const WindowSpec& s = stack_[index].shape;
  const uint8_t fa = s.frame_attr;
  const int bottom = s.top + s.height - 1, right = s.left + s.width - 1;
  // The frame string holds the corners at 0 to 3 (top left, top right, bottom left, bottom right),
  // the horizontal line at 4 and the vertical at 5.
  for (int c = s.left + 1; c < right; ++c) {
    put(index, s.top, c, Cell{s.frame[4], fa});
    put(index, bottom, c, Cell{s.frame[4], fa});
  }
  for (int r = s.top + 1; r < bottom; ++r) {
    put(index, r, s.left, Cell{s.frame[5], fa});
    put(index, r, right, Cell{s.frame[5], fa});
  }
  put(index, s.top, s.left, Cell{s.frame[0], fa});
  put(index, s.top, right, Cell{s.frame[1], fa});
  put(index, bottom, s.left, Cell{s.frame[2], fa});
  put(index, bottom, right, Cell{s.frame[3], fa});
  if (s.title.empty()) return;
  const int inside = s.width - 2;
  std::string title = s.title.substr(0, static_cast<std::size_t>(inside));
  const int len = static_cast<int>(title.size());
  // The title overwrites the top edge between the corners. In a window of width 20, a centred
  // title of 6 starts at 1 + (18 - 6) / 2 = 7; a given position is clamped so that the whole title
  // fits.
  int start = s.title_pos == centred_title ? 1 + (inside - len) / 2 : 1 + std::clamp(s.title_pos, 0, inside - len);
  for (int i = 0; i < len; ++i) put(index, s.top, s.left + start + i, Cell{static_cast<uint8_t>(title[static_cast<std::size_t>(i)]), fa});
}

void WindowLayer::open_window(const WindowSpec& shape) {
  const int inside_h = shape.height - (shape.frame_attr ? 2 : 0);
  const int inside_w = shape.width - (shape.frame_attr ? 2 : 0);
  // Both checks come before any change, so a refused window leaves the stack and the screen as
  // they were.
  if (shape.number < 1 || shape.number > 127)
    throw ScreenError("window layer: window number " + std::to_string(shape.number) + " is outside 1 to 127");
  if (shape.top < 0 || shape.left < 0 || shape.top + shape.height > platform::screen_rows ||
      shape.left + shape.width > platform::screen_cols || inside_h < 1 || inside_w < 1)
    throw ScreenError("window layer: window " + std::to_string(shape.number) + " at row " + std::to_string(shape.top) +
                      ", column " + std::to_string(shape.left) + ", " + std::to_string(shape.height) + "x" +
                      std::to_string(shape.width) + " does not fit on the screen");
  // A number opened again takes the place of the old window, which leaves the stack as it is drawn.
  if (std::size_t old = index_of(shape.number); old != stack_.size()) remove(old, false);
  Window w;
  w.shape = shape;
  w.previous = current_;
  w.under.reserve(static_cast<std::size_t>(shape.height * shape.width));
  // The new window goes on top of all others, so what it covers is exactly what the screen shows
  // now.
  for (int r = shape.top; r < shape.top + shape.height; ++r)
    for (int c = shape.left; c < shape.left + shape.width; ++c) w.under.push_back(video_.cell(r, c));
  stack_.push_back(std::move(w));
  current_ = shape.number;
  if (shape.frame_attr) draw_frame(stack_.size() - 1);
  // Without clear, the characters already on the screen stay inside the window, as the menu shadow
  // needs.
  if (shape.clear) clear_window();
  current().cursor_row = current().cursor_col = 0;
  place_hardware_cursor();
}

void WindowLayer::close_window(int number, bool repaint) {
  std::size_t i = index_of(number);
  if (i == stack_.size()) return;  // a window that is not open is ignored
  // Read before remove, which erases the entry.
  const int previous = stack_[i].previous;
  remove(i, repaint);
  if (number == current_) {
    // Goes back to the window that was current at opening; if that one is gone, to the top of the
    // stack, or to 0 when no window is left.
    if (index_of(previous) != stack_.size()) current_ = previous;
    else current_ = stack_.empty() ? 0 : stack_.back().shape.number;
  }
  // Windows opened from the closed one inherit its predecessor: if A led to B and B to C, closing
  // B makes C return to A.
  for (auto& w : stack_)
    if (w.previous == number) w.previous = previous;
  place_hardware_cursor();
}

void WindowLayer::close_current_window() { close_window(current_, true); }

// Makes a window current and brings it to the front. One already on top only gets the cursor; the
// previous links stay as they are in both cases.
void WindowLayer::select_window(int number) {
  std::size_t i = index_of(number);
  if (i == stack_.size()) throw ScreenError("window layer: window " + std::to_string(number) + " is not open");
  current_ = number;
  if (i + 1 < stack_.size()) {
    // To the front: take the window out with its contents and put it on top again.
    Window w = stack_[i];
    std::vector<Cell> contents;
    contents.reserve(w.under.size());
    // Collected before the window is removed, since parts of it may stand only in the saved areas
    // of windows above.
    for (int r = w.shape.top; r < w.shape.top + w.shape.height; ++r)
      for (int c = w.shape.left; c < w.shape.left + w.shape.width; ++c) contents.push_back(get(i, r, c));
    // Repainting leaves the screen as it looks without this window, which is what its new saved
    // area must hold.
    remove(i, true);
    std::size_t k = 0;
    for (int r = w.shape.top; r < w.shape.top + w.shape.height; ++r)
      for (int c = w.shape.left; c < w.shape.left + w.shape.width; ++c, ++k) {
        // The cell beneath is saved before the window's own cell overwrites it.
        w.under[k] = video_.cell(r, c);
        video_.set_cell(r, c, contents[k]);
      }
    stack_.push_back(std::move(w));
  }
  place_hardware_cursor();
}

// Changes only where later writes go: the stacking order stays, and the hardware cursor does not
// move until a later call places it.
void WindowLayer::select_window_in_place(int number) {
  if (index_of(number) == stack_.size()) throw ScreenError("window layer: window " + std::to_string(number) + " is not open");
  current_ = number;
}

bool WindowLayer::window_exists(int number) const { return index_of(number) != stack_.size(); }

int WindowLayer::current_window() const { return current_; }

int WindowLayer::inside_rows() const { return current().in_rows(); }
int WindowLayer::inside_cols() const { return current().in_cols(); }

void WindowLayer::check_field(int row, int col, int width) const {
  const Window& w = current();
  // Coordinates count from 0 inside the frame, and the field may end exactly at the right edge: in
  // 38 columns, column 30 with width 8 passes and width 9 throws.
  if (row < 0 || row >= w.in_rows() || col < 0 || col >= w.in_cols() || width < 0 || col + width > w.in_cols())
    throw ScreenError("window layer: field at row " + std::to_string(row) + ", column " + std::to_string(col) +
                      ", width " + std::to_string(width) + " lies outside window " + std::to_string(w.shape.number) +
                      " (" + std::to_string(w.in_rows()) + "x" + std::to_string(w.in_cols()) + " inside)");
}

void WindowLayer::clear_window() {
  Window& w = current();
  std::size_t i = index_of(current_);
  // Written through put, so clearing a covered window leaves the windows above it untouched.
  for (int r = 0; r < w.in_rows(); ++r)
    for (int c = 0; c < w.in_cols(); ++c) put(i, w.in_top() + r, w.in_left() + c, Cell{' ', w.shape.attr});
  w.cursor_row = w.cursor_col = 0;
  place_hardware_cursor();
}

// Changes each cell of a field of the current window, straight on the screen when no
// window lies above it (as the copying window, which shows every file's name). A change
// that sets the whole of every cell needs no reading of the cells first.
template <bool whole_cells, class Change>
void WindowLayer::change_field(int row, int col, int width, Change change) {
  // A width of 0 returns before the check, so its position is not tested.
  if (width == 0) return;
  check_field(row, col, width);
  const Window& w = current();
  const std::size_t i = index_of(current_);
  const bool on_top = i + 1 == stack_.size();
  const int r = w.in_top() + row, left = w.in_left() + col;
  // On top, every cell is on the screen itself, so the row is handled as one run; the width test
  // keeps it within the fixed array.
  if (on_top && width <= platform::screen_cols) {
    std::array<Cell, platform::screen_cols> cells;
    const auto run = std::span(cells).first(static_cast<std::size_t>(width));
    if constexpr (!whole_cells) video_.read_cells(r, left, run);
    for (int k = 0; k < width; ++k) change(run[static_cast<std::size_t>(k)], k);
    video_.write_cells(r, left, run);
    return;
  }
  // Under other windows, each cell may stand in a different place and is looked up singly.
  for (int k = 0; k < width; ++k) {
    Cell cell = get(i, r, left + k);
    change(cell, k);
    put(i, r, left + k, cell);
  }
}

void WindowLayer::write_field(int row, int col, int width, std::string_view text) {
  // Changes characters only, so a highlight under the text stays. Text is cut to the width or
  // padded with blanks: "abc" in width 5 also clears two cells.
  change_field<false>(row, col, width, [&](Cell& cell, int k) {
    cell.ch = k < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<std::size_t>(k)]) : ' ';
  });
}

void WindowLayer::set_field_attr(int row, int col, int width, uint8_t attr) {
  change_field<false>(row, col, width, [attr](Cell& cell, int) { cell.attr = attr; });
}

void WindowLayer::write_lit_field(int row, int col, int width, std::string_view text, uint8_t attr, int lit_col,
                                  int lit_width, uint8_t lit_attr) {
  // Tested before anything is drawn. A lit width of 0 lights nothing, and its column is then not
  // checked.
  if (lit_width > 0 && (lit_col < 0 || lit_col + lit_width > width))
    throw ScreenError("window layer: lit span at column " + std::to_string(lit_col) + ", width " +
                      std::to_string(lit_width) + " lies outside its field of width " + std::to_string(width));
  change_field<true>(row, col, width, [&](Cell& cell, int k) {
    cell.ch = k < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<std::size_t>(k)]) : ' ';
    cell.attr = k >= lit_col && k < lit_col + lit_width ? lit_attr : attr;
  });
}

void WindowLayer::recolour_window(uint8_t attr) {
  Window& w = current();
  // Stored as well as painted, so that later clearing and scrolling fill with the new colour. The
  // frame keeps its own attribute.
  w.shape.attr = attr;
  for (int r = 0; r < w.in_rows(); ++r) set_field_attr(r, 0, w.in_cols(), attr);
}

void WindowLayer::set_cursor(int row, int col) {
  Window& w = current();
  // The column may equal the inside width, the place just after the last character; the row may
  // not go past the last.
  if (row < 0 || row >= w.in_rows() || col < 0 || col > w.in_cols())
    throw ScreenError("window layer: cursor at row " + std::to_string(row) + ", column " + std::to_string(col) +
                      " lies outside window " + std::to_string(w.shape.number));
  w.cursor_row = row;
  w.cursor_col = col;
  place_hardware_cursor();
}

void WindowLayer::write_newline() {
  Window& w = current();
  w.cursor_col = 0;
  // On the last row the contents move up by one and the cursor row stays.
  if (w.cursor_row + 1 < w.in_rows()) ++w.cursor_row;
  else scroll_window(1, 0);
  place_hardware_cursor();
}

std::string WindowLayer::window_text() const {
  const Window& w = current();
  std::size_t i = index_of(current_);
  std::string out;
  for (int r = 0; r < w.in_rows(); ++r) {
    std::string line;
    for (int c = 0; c < w.in_cols(); ++c) line += static_cast<char>(get(i, w.in_top() + r, w.in_left() + c).ch);
    // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r) out += '\n';
    out += line;
  }
  return out;
}

// Positive rows move the contents up and positive columns move them left. Cells coming in from
// outside are blanks in the window's colour: with rows 1, row 0 takes row 1 and the last row
// becomes blank. The cursor stays where it was.
void WindowLayer::scroll_window(int rows, int cols) {
  Window& w = current();
  std::size_t i = index_of(current_);
  const int h = w.in_rows(), wd = w.in_cols();
  // All cells are gathered first, because source and target overlap.
  std::vector<Cell> cells(static_cast<std::size_t>(h * wd));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < wd; ++c) {
      int sr = r + rows, sc = c + cols;
      bool inside = sr >= 0 && sr < h && sc >= 0 && sc < wd;
      cells[static_cast<std::size_t>(r * wd + c)] =
          inside ? get(i, w.in_top() + sr, w.in_left() + sc) : Cell{' ', w.shape.attr};
    }
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < wd; ++c) put(i, w.in_top() + r, w.in_left() + c, cells[static_cast<std::size_t>(r * wd + c)]);
}

void WindowLayer::beep() { machine_.beep(); }

// Copies the stack with its saved areas together with the visible screen, as neither holds every
// cell alone.
WindowLayer::Snapshot WindowLayer::snapshot() const {
  Snapshot saved;
  saved.stack_ = stack_;
  saved.current_ = current_;
  saved.cells_.reserve(static_cast<std::size_t>(platform::screen_rows * platform::screen_cols));
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c) saved.cells_.push_back(video_.cell(r, c));
  saved.cursor_ = video_.cursor();
  return saved;
}

// Stack and screen go back together: the saved areas match only the screen they were taken with.
// Windows opened since the snapshot are dropped.
void WindowLayer::restore(const Snapshot& saved) {
  stack_ = saved.stack_;
  current_ = saved.current_;
  std::size_t k = 0;
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c) video_.set_cell(r, c, saved.cells_[k++]);
  video_.set_cursor(saved.cursor_);
}

void WindowLayer::place_hardware_cursor() {
  std::size_t i = index_of(current_);
  // With no current window the cursor stays where it is.
  if (i == stack_.size()) return;
  const Window& w = stack_[i];
  // A cursor after the last column of a window at the right edge would leave the screen, so it is
  // held at the last column.
  video_.set_cursor({w.in_top() + w.cursor_row, std::min(w.in_left() + w.cursor_col, platform::screen_cols - 1)});
}

}  // namespace install::screen
