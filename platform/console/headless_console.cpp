/*
 * Turns the screen's cells into UTF-8 text row by row, and lets poll do no more than pass the time
 * asked for.
 */
#include "platform/console/headless_console.h"

#include <stdexcept>
#include <thread>

#include "platform/cp437.h"

namespace platform::console {

std::string screen_as_text(const Video& screen) {
  std::string out;
  for (int r = 0; r < screen_rows; ++r) {
    std::string row;
    for (int c = 0; c < screen_cols; ++c) row += cp437_to_utf8(screen.cell(r, c).ch);
    // In a row of blanks npos + 1 wraps to 0, so the whole row goes and an empty line stays.
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

std::vector<Event> HeadlessConsole::poll(int timeout_ms) {
  if (timeout_ms < 0) throw std::runtime_error("the program waits for a key, and there is no keyboard");
  if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  return {};
}

}  // namespace platform::console
