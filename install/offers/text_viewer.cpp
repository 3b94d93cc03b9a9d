/*
 * Indexes a text file in one pass through 32 KB blocks, then fetches single lines by seeking, and
 * runs the key loop that shows them. Each turn of the loop draws all rows before it waits for a
 * key, passing every line through tab expansion first, so the horizontal offset counts screen
 * columns and not file bytes.
 */
#include "install/offers/text_viewer.h"

#include <algorithm>

#include "install/screen/keys.h"

namespace install::offers {

LineFile::LineFile(platform::Dos& dos, const std::string& path) : dos_(dos) {
  handle_ = dos_.open(path, platform::OpenMode{platform::Access::read, platform::Sharing::deny_write, false});
  // The destructor does not run for an object whose constructor throws, so the handle is closed
  // here.
  try {
    std::vector<uint8_t> buf(32768);
    uint32_t at = 0;
    bool line_open = false;
    for (std::size_t n; (n = dos_.read(handle_, buf)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!line_open) {
          // A start is stored only when a byte of the line is there: "A\r\nB\n" gives starts 0 and
          // 3 and no empty third line.
          starts_.push_back(at + static_cast<uint32_t>(i));
          line_open = true;
        }
        if (buf[i] == '\n') line_open = false;
      }
      at += static_cast<uint32_t>(n);
    }
    size_ = at;
  } catch (...) {
    dos_.close(handle_);
    throw;
  }
}

LineFile::~LineFile() {
  try {
    dos_.close(handle_);
  } catch (...) {
  }
}

// An index past the end gives an empty line, which view_text uses to blank the rows below a short
// file.
std::string LineFile::line(std::size_t index) {
  if (index >= starts_.size()) return "";
  const uint32_t from = starts_[index];
  const uint32_t to = index + 1 < starts_.size() ? starts_[index + 1] : size_;
  std::string bytes(to - from, '\0');
  dos_.seek(handle_, from, platform::SeekFrom::start);
  std::size_t got = 0;
  // A read may give fewer bytes than asked, so it is repeated until the line is complete or the
  // file ends.
  while (got < bytes.size()) {
    const std::size_t n = dos_.read(handle_, std::span(reinterpret_cast<uint8_t*>(bytes.data() + got), bytes.size() - got));
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  std::string out;
  for (char c : bytes)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string expand_tabs(const std::string& line) {
  std::string out;
  for (char c : line) {
    // With 3 characters out this adds 5 blanks; at 8 it adds a full 8.
    if (c == '\t') out.append(8 - out.size() % 8, ' ');
    else out += c;
  }
  return out;
}

void view_text(Session& s, LineFile& file) {
  using screen::KeySym;
  const int window = s.windows.current_window();
  const int rows = s.windows.inside_rows(), cols = s.windows.inside_cols();
  const std::size_t count = file.line_count();
  // The highest top that still fills the window: 100 lines in 20 rows give 80.
  const std::size_t last_top = count > static_cast<std::size_t>(rows) ? count - static_cast<std::size_t>(rows) : 0;
  std::size_t top = 0, left = 0;
  for (;;) {
    std::size_t widest = 0;
    for (int r = 0; r < rows; ++r) {
      std::string line = expand_tabs(file.line(top + static_cast<std::size_t>(r)));
      // Tested after each line is fetched and before it is written, because write_field goes to
      // whichever window is current.
      if (!s.windows.window_exists(window) || s.windows.current_window() != window) return;  // closed meanwhile
      widest = std::max(widest, line.size());
      s.windows.write_field(r, 0, cols, left < line.size() ? line.substr(left) : "");
    }
    s.windows.set_cursor(0, 0);
    const screen::KeySymbol key = screen::read_key(s.sys.keyboard);
    const auto page = static_cast<std::size_t>(rows);
    switch (key.sym) {
      case KeySym::esc: return;
      case KeySym::fkey:
        if (key.fkey == 10) return;
        break;
      case KeySym::up: top = top > 0 ? top - 1 : 0; break;
      case KeySym::down: top = std::min(top + 1, last_top); break;
      case KeySym::pgup: top = top > page ? top - page : 0; break;
      case KeySym::pgdn: top = std::min(top + page, last_top); break;
      case KeySym::home: top = left = 0; break;
      case KeySym::end: top = last_top; break;
      case KeySym::left: left = left > 8 ? left - 8 : 0; break;
      case KeySym::right:
        // Moves on only while a line now shown reaches past the right edge: with 78 columns and a
        // widest line of 80, one step to 8 is the last.
        if (left + static_cast<std::size_t>(cols) < widest) left += 8;
        break;
      default: break;
    }
  }
}

}  // namespace install::offers
