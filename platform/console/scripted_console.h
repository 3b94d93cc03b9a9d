#pragma once
// The console of tests: keys come from a script, the cells are read from the PC's
// screen. A program that waits for a key the script does not hold fails at once
// (ScriptExhausted) instead of hanging.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/console/console.h"

namespace platform::console {

class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the program waits for a key the script does not hold") {}
};

class ScriptedConsole : public Console {
 public:
  // Delivered when the program waits for a key, one per wait.
  ScriptedConsole& key(Key k);
  ScriptedConsole& text(const std::string& chars);
  ScriptedConsole& ctrl_break();
  // Runs when the program next waits for a key, before the following key is given.
  ScriptedConsole& action(std::function<void()> act);
  // Typed ahead: already in the buffer when the program next looks.
  ScriptedConsole& type_ahead(Key k);
  ScriptedConsole& type_ahead_break();
  // Typed ahead later: the key arrives after the program has looked that many more
  // times without waiting (during long operations that poll).
  ScriptedConsole& type_ahead_later(int polls, Key k);
  // Typed while a child program runs: delivered to the child, never to the PC's own waits.
  ScriptedConsole& child_text(const std::string& chars);
  ScriptedConsole& child_key(Key k);

  std::size_t keys_left() const { return script_.size(); }
  int beeps() const { return beeps_; }

  void present(const Video&) override { ++presents_; }
  std::vector<Event> poll(int timeout_ms) override;
  std::vector<Event> poll_for_child(int timeout_ms) override;
  void beep() override { ++beeps_; }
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
  int presents_ = 0;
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
