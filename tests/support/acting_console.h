#pragma once
// A scripted console that also acts by itself while programs run, for what a person
// does at an unforeseeable moment: a Ctrl-Break at the n-th look for keys without
// waiting (a batch file that loops), once a running child's output has been presented
// a few times (a child that floods the screen), or once a text is on the screen (a
// child that has come to its question). It counts what it is asked.
#include <string>

#include "tests/support/scripted_console.h"

namespace test_support {

class ActingConsole : public platform::console::ScriptedConsole {
 public:
  int break_at_look = 0;             // the look (poll without waiting) that brings a Ctrl-Break; 0: none
  int break_child_after_presents = 0;  // a Ctrl-Break for the child after that many presents; 0: none
  std::string break_child_once_shown;  // a Ctrl-Break for the child once this text has been presented
  int looks = 0;
  int child_polls = 0;

  void present(const platform::Video& screen) override {
    ScriptedConsole::present(screen);
    if (!break_child_once_shown.empty() && shows(screen, break_child_once_shown)) {
      break_child_once_shown.clear();
      child_break_armed_ = true;
    }
  }
  std::vector<platform::console::Event> poll(int timeout_ms) override {
    if (timeout_ms == 0 && ++looks == break_at_look) return {ctrl_break_event()};
    return ScriptedConsole::poll(timeout_ms);
  }
  std::vector<platform::console::Event> poll_for_child(int timeout_ms) override {
    ++child_polls;
    if (break_child_after_presents > 0 && presents() >= break_child_after_presents) {
      break_child_after_presents = 0;
      child_break_armed_ = true;
    }
    if (child_break_armed_) {
      child_break_armed_ = false;
      return {ctrl_break_event()};
    }
    return ScriptedConsole::poll_for_child(timeout_ms);
  }

 private:
  static platform::console::Event ctrl_break_event() { return {platform::console::EventKind::ctrl_break, {}}; }
  static bool shows(const platform::Video& screen, const std::string& text) {
    for (int r = 0; r < platform::screen_rows; ++r) {
      std::string row;
      for (int c = 0; c < platform::screen_cols; ++c) row += static_cast<char>(screen.cell(r, c).ch);
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool child_break_armed_ = false;
};

}  // namespace test_support
