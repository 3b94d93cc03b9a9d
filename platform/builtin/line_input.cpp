#include "platform/builtin/line_input.h"

namespace platform::builtin {
namespace {

// Scan codes of the editing keys.
constexpr uint8_t scan_f1 = 0x3B, scan_f3 = 0x3D, scan_left = 0x4B, scan_right = 0x4D;

}  // namespace

void LineInput::take_back(std::string& line) {
  if (line.empty()) return;
  line.pop_back();
  const CursorPos at = sys_.video.cursor();
  if (at.col > 0 || at.row == 0) {
    out("\b \b");
    return;
  }
  // The line wrapped here: the character taken back is the last of the row above, where a
  // backspace cannot reach. It is blanked there, and the cursor waits in its place.
  const CursorPos last{at.row - 1, screen_cols - 1};
  sys_.video.set_cell(last.row, last.col, Cell{' ', sys_.video.cell(last.row, last.col).attr});
  sys_.video.set_cursor(last);
}

std::string LineInput::read_line() {
  std::string line;
  const int start_col = sys_.video.cursor().col;
  auto append = [&](char c) {
    if (line.size() >= max_chars) {
      sys_.machine.beep();
      return false;
    }
    line += c;
    out(std::string_view(&c, 1));
    return true;
  };
  for (;;) {
    const Key k = sys_.keyboard.wait_key();
    if (k.ch == '\r') break;
    if (k.ch == '\b' || (k.ch == 0 && k.scan == scan_left)) {
      take_back(line);
    } else if (k.ch == 0x1B) {
      // The line is dropped; input starts again under where it began.
      line.clear();
      out("\\\r\n" + std::string(static_cast<std::size_t>(start_col), ' '));
    } else if (k.ch == 0 && (k.scan == scan_f1 || k.scan == scan_right)) {
      if (line.size() < template_.size()) append(template_[line.size()]);
    } else if (k.ch == 0 && k.scan == scan_f3) {
      while (line.size() < template_.size() && append(template_[line.size()])) {
      }
    } else if (k.ch >= 0x20 && k.ch != 0x7F) {
      append(static_cast<char>(k.ch));
    }
    // Other control keys and extended keys without a meaning here are passed over.
  }
  out("\r\n");
  template_ = line;
  return line;
}

}  // namespace platform::builtin
