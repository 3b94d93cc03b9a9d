#pragma once
// The console of tests: keys come from a script, the cells are read from the PC's
// screen. A program that waits for a key the script does not hold fails at once
// (ScriptExhausted) instead of hanging.
#include <array>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace platform::console {

class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the program waits for a key the script does not hold") {}
};

// A frame the console was given: the cells and the cursor as they were presented.
class Frame : public Video {
 public:
  explicit Frame(const Video& screen);
  Cell cell(int row, int col) const override;
  void set_cell(int row, int col, Cell value) override;
  CursorPos cursor() const override { return cursor_; }
  void set_cursor(CursorPos pos) override { cursor_ = pos; }
  uint8_t mode() const override { return mode_colour_text; }
  void set_mode(uint8_t) override {}
  uint8_t active_page() const override { return 0; }
  void set_active_page(uint8_t) override {}
  uint8_t read_video_memory(uint32_t offset) const override;
  void teletype(uint8_t) override {}
  bool operator==(const Frame& other) const { return cells_ == other.cells_ && cursor_ == other.cursor_; }

 private:
  std::array<Cell, screen_rows * screen_cols> cells_{};
  CursorPos cursor_;
};

class ScriptedConsole : public Console {
 public:
  // Delivered when the program waits for a key, one per wait.
  ScriptedConsole& key(Key k);
  ScriptedConsole& text(const std::string& chars);
  ScriptedConsole& ctrl_break();
  // An event of the PC's own keys (the next diskette, a screenshot), delivered as a key is.
  ScriptedConsole& pc_key(EventKind kind);
  // Runs when the program next waits for a key, before the following key is given.
  ScriptedConsole& action(std::function<void()> act);
  // Typed ahead: already in the buffer when the program next looks.
  ScriptedConsole& type_ahead(Key k);
  ScriptedConsole& type_ahead_break();
  ScriptedConsole& type_ahead_pc_key(EventKind kind);
  // Typed ahead later: the key arrives after the program has looked that many more
  // times without waiting (during long operations that poll).
  ScriptedConsole& type_ahead_later(int polls, Key k);
  // The same for one of the PC's own keys (Ctrl-F9 while a program loops).
  ScriptedConsole& pc_key_later(int polls, EventKind kind);
  // Typed while a child program runs: delivered to the child, never to the PC's own waits.
  ScriptedConsole& child_text(const std::string& chars);
  ScriptedConsole& child_key(Key k);

  std::size_t keys_left() const { return script_.size(); }
  int beeps() const { return beeps_; }
  // What the PC last showed beside the screen.
  const std::string& beside() const { return beside_; }

  // The console's clock moves on by step_ms each time it is read (1 ms unless set).
  ScriptedConsole& clock_step(int64_t step_ms);
  // From now on every presented frame that differs from the one before is kept.
  ScriptedConsole& capture_frames();
  const std::vector<Frame>& frames() const { return frames_; }
  int presents() const { return presents_; }

  void present(const Video& screen) override;
  int64_t now_ms() override { return clock_ms_ += clock_step_ms_; }
  std::vector<Event> poll(int timeout_ms) override;
  std::vector<Event> poll_for_child(int timeout_ms) override;
  void beep() override { ++beeps_; }
  void show_beside(const std::string& text) override { beside_ = text; }
  void shutdown(const Video&) override {}

 private:
  struct Step {
    std::function<void()> act;
    Event event;
    bool for_child = false;
  };
  std::deque<Step> script_;
  std::deque<Event> ahead_;
  std::deque<std::pair<int, Event>> later_;
  int beeps_ = 0;
  std::string beside_;
  int presents_ = 0;
  int64_t clock_ms_ = 0;
  int64_t clock_step_ms_ = 1;
  bool capturing_ = false;
  std::vector<Frame> frames_;
};

// Handy keys for scripts.
namespace keys {
inline constexpr Key enter{0x0D, 0x1C};
inline constexpr Key esc{0x1B, 0x01};
inline constexpr Key up{0, 0x48};
inline constexpr Key down{0, 0x50};
inline constexpr Key left{0, 0x4B};
inline constexpr Key right{0, 0x4D};
inline constexpr Key pgup{0, 0x49};
inline constexpr Key pgdn{0, 0x51};
inline constexpr Key home{0, 0x47};
inline constexpr Key end{0, 0x4F};
inline constexpr Key f2{0, 0x3C};
inline constexpr Key f10{0, 0x44};
inline Key ch(char c) { return Key{static_cast<uint8_t>(c), 0}; }
}  // namespace keys

}  // namespace platform::console
