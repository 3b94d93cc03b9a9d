#pragma once
// A scripted console that also acts by itself while programs run, for what a person
// does at an unforeseeable moment: a Ctrl-Break at the n-th look for keys without
// waiting (a batch file that loops), or once a running child's output has been
// presented a few times (a child that floods the screen). It counts what it is asked.
#include "platform/console/scripted_console.h"

namespace test_support {

class ActingConsole : public platform::console::ScriptedConsole {
 public:
  int break_at_look = 0;             // the look (poll without waiting) that brings a Ctrl-Break; 0: none
  int break_child_after_presents = 0;  // a Ctrl-Break for the child after that many presents; 0: none
  int presents = 0;
  int looks = 0;
  int child_polls = 0;

  void present(const platform::Video& screen) override {
    ++presents;
    ScriptedConsole::present(screen);
  }
  std::vector<platform::console::Event> poll(int timeout_ms) override {
    if (timeout_ms == 0 && ++looks == break_at_look) return {ctrl_break_event()};
    return ScriptedConsole::poll(timeout_ms);
  }
  std::vector<platform::console::Event> poll_for_child(int timeout_ms) override {
    ++child_polls;
    if (break_child_after_presents > 0 && presents >= break_child_after_presents) {
      break_child_after_presents = 0;
      return {ctrl_break_event()};
    }
    return ScriptedConsole::poll_for_child(timeout_ms);
  }

 private:
  static platform::console::Event ctrl_break_event() { return {platform::console::EventKind::ctrl_break, {}}; }
};

}  // namespace test_support
