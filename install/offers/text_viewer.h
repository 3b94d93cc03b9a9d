#pragma once
// The read-only README viewer: a file shown in the current window, scrolled with the
// arrow keys, PgUp and PgDn, left with Esc or F10. Only the lines on the screen are
// read from the file: a large README costs an index of line starts, not its text.
#include <cstdint>
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install::offers {

// A text file read line by line on demand (LF ends a line, every CR dropped).
class LineFile {
 public:
  LineFile(platform::Dos& dos, const std::string& path);  // DosError when it cannot be read
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  std::size_t line_count() const { return starts_.size(); }
  std::string line(std::size_t index);

 private:
  platform::Dos& dos_;
  int handle_ = -1;
  uint32_t size_ = 0;
  std::vector<uint32_t> starts_;
};

// Tabs to the next multiple of 8.
std::string expand_tabs(const std::string& line);

// Shows the file in the current window until Esc or F10 (or the window is gone).
void view_text(Session& s, LineFile& file);

}  // namespace install::offers
