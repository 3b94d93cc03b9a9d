/*
 * Feeds a program from two queues: ahead_ is handed over whole at the next poll, while script_
 * gives one event per waiting poll, after running the actions queued before it.
 */
#include "platform/console/scripted_console.h"

namespace platform::console {

ScriptedConsole& ScriptedConsole::key(Key k) {
  script_.push_back({nullptr, Event{EventKind::key, k}});
  return *this;
}

ScriptedConsole& ScriptedConsole::text(const std::string& chars) {
  for (char c : chars) key(Key{static_cast<uint8_t>(c), 0});
  return *this;
}

ScriptedConsole& ScriptedConsole::ctrl_break() {
  script_.push_back({nullptr, Event{EventKind::ctrl_break, {}}});
  return *this;
}

ScriptedConsole& ScriptedConsole::action(std::function<void()> act) {
  script_.push_back({std::move(act), {}});
  return *this;
}

ScriptedConsole& ScriptedConsole::type_ahead(Key k) {
  ahead_.push_back(Event{EventKind::key, k});
  return *this;
}

ScriptedConsole& ScriptedConsole::type_ahead_break() {
  ahead_.push_back(Event{EventKind::ctrl_break, {}});
  return *this;
}

std::vector<Event> ScriptedConsole::poll(int timeout_ms) {
  std::vector<Event> out(ahead_.begin(), ahead_.end());
  ahead_.clear();
  // A negative timeout is a wait without limit; other looks leave script_ alone, as does a wait
  // that type-ahead already answers.
  if (!out.empty() || timeout_ms >= 0) return out;
  while (!script_.empty()) {
    // The step leaves the queue before its action runs, so the action can queue further steps
    // itself.
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.act) {
      step.act();
      continue;
    }
    return {step.event};
  }
  throw ScriptExhausted();
}

}  // namespace platform::console
