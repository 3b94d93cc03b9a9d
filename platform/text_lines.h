#pragma once
// The lines of a text file, as every reader of text here takes them: LF or CR LF ends
// a line, the last line needs no end, and a UTF-8 byte-order mark at the start (an
// editor's) is no text. Lines are numbered from 1.
#include <cstddef>
#include <string_view>

namespace platform {

class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
  }
  // The next line without its end; false after the last.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = end + 1;
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

}  // namespace platform
