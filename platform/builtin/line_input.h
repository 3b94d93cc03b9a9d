#pragma once
// DOS buffered keyboard input (function 0Ah) as COMMAND.COM reads its command lines:
// typed characters are echoed, Backspace (or Left) takes the last one back, Esc drops
// the line and goes on below where it began, F1 (or Right) and F3 copy from the
// line before, Enter ends the line. A full line beeps at every further character.
#include <cstddef>
#include <string>

#include "platform/services.h"

namespace platform::builtin {

class LineInput {
 public:
  // The longest line, as COMMAND.COM's 128-byte buffer holds it with its CR.
  static constexpr std::size_t max_chars = 127;

  explicit LineInput(Services sys) : sys_(sys) {}
  // Reads one line up to Enter, echoing it; the cursor ends on the next row. The line
  // read becomes the template for F1 and F3.
  std::string read_line();

 private:
  void out(std::string_view text) { sys_.dos.write_stdout(text); }
  void take_back(std::string& line);

  Services sys_;
  std::string template_;  // the line before
};

}  // namespace platform::builtin
