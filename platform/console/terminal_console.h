#pragma once
// The console of a real terminal: draws the cells with ncursesw (CP437 through one
// table, or the terminal's line-drawing characters where the locale is not UTF-8;
// 16 colours, blink, the cursor; on a terminal without colours, and for a
// monochrome display, the looks of a monochrome adapter) and decodes what the terminal sends into BIOS keys
// with the key table of its terminfo entry. Ctrl-C is the PC's Ctrl-Break. A change
// of the terminal's size redraws at once; while the terminal is smaller than 80x25
// it shows a request to enlarge it and holds back the keys. The terminal is restored
// on every exit and on fatal signals, and the program's last screen stays visible
// afterwards, with the cursor on the line below it.
#include <array>
#include <memory>
#include <string>

#include "platform/console/cell_look.h"
#include "platform/console/console.h"
#include "platform/console/key_reader.h"

namespace platform::console {

class TerminalConsole : public Console {
 public:
  // Throws std::runtime_error, with a message for the user, where the terminal
  // cannot show the screen (no terminal, TERM unset, unknown or without cursor addressing).
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const Video& screen) override;
  bool needs_redraw() const override;
  std::vector<Event> poll(int timeout_ms) override;
  void beep() override;
  // In the terminal's title where it has one, and on the row below the screen where
  // the terminal has more than 25 rows.
  void show_beside(const std::string& text) override;
  void shutdown(const Video& screen) override;

 private:
  void start_colours();
  void prepare_glyphs();
  void draw_cell(int row, int col, Cell cell);
  bool fits() const;
  void take_new_size();
  void redraw();
  void show_too_small();
  void find_title_sequences(const char* term);
  void ask_meta_sends_escape(const char* term);
  void write_title(const std::string& text);
  void draw_beside();
  short pair_of(uint8_t attr) const;

  std::unique_ptr<ByteSource> input_;
  std::unique_ptr<KeyReader> reader_;
  const Video* last_screen_ = nullptr;
  std::array<std::array<Cell, screen_cols>, screen_rows> drawn_{};
  bool drawn_valid_ = false;
  bool too_small_shown_ = false;
  TerminalColours colours_ = TerminalColours::none;
  uint8_t drawn_mode_ = mode_colour_text;  // the mode the drawn cells were drawn for
  bool utf8_ = true;
  // Without UTF-8: each character as ncurses draws it (0: drawn as a wide character)
  // and as plain terminal output for the last screen.
  std::array<uint32_t, 256> narrow_glyph_{};
  std::array<std::string, 256> plain_text_{};
  bool active_ = false;
  std::string beside_;          // what show_beside last gave
  bool beside_drawn_ = false;   // on the row below the screen
  // How this terminal's title is set (empty: it has none), and whether the title it
  // had was saved on its stack, to be put back at the end.
  std::string title_start_, title_end_;
};

}  // namespace platform::console
