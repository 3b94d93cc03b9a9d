#pragma once
// The console of a real terminal: draws the cells with ncursesw (CP437 through one
// table, 16 colours, blink, the cursor) and decodes what the terminal sends into
// BIOS keys. Ctrl-C is the PC's Ctrl-Break. The terminal is restored on every exit
// and on fatal signals, and the program's last screen stays visible afterwards.
#include <array>
#include <memory>

#include "platform/console/console.h"
#include "platform/console/key_decoder.h"

namespace platform::console {

class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const Video& screen) override;
  std::vector<Event> poll(int timeout_ms) override;
  void beep() override;
  void shutdown(const Video& screen) override;

 private:
  void draw_cell(int row, int col, Cell cell);
  bool fits() const;
  void show_too_small();
  short pair_of(uint8_t attr) const;

  KeyDecoder decoder_;
  std::array<std::array<Cell, screen_cols>, screen_rows> drawn_{};
  bool drawn_valid_ = false;
  bool sixteen_colours_ = false;
  bool active_ = false;
};

}  // namespace platform::console
