/*
 * Plays a test's keys to the program and records what it shows. The chained calls fill three
 * queues: the script, handed out one event per wait; the type-ahead buffer, emptied whole by the
 * next poll of either kind; and delayed events, which polls with a zero timeout count down into
 * that buffer. poll and poll_for_child share the script, and a step's for_child mark decides which
 * of them may take it.
 */
#include "tests/support/scripted_console.h"

namespace platform::console {

Frame::Frame(const Video& screen) : cursor_(screen.cursor()) {
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) cells_[static_cast<std::size_t>(r * screen_cols + c)] = screen.cell(r, c);
}

Cell Frame::cell(int row, int col) const {
  if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{0, 0};
  return cells_[static_cast<std::size_t>(row * screen_cols + col)];
}

void Frame::set_cell(int row, int col, Cell value) {
  if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
  cells_[static_cast<std::size_t>(row * screen_cols + col)] = value;
}

// Characters and attributes alternate, so offset 161 is the attribute of cell 80. Offsets past the
// last cell read as 0.
uint8_t Frame::read_video_memory(uint32_t offset) const {
  if (offset >= cells_.size() * 2) return 0;
  const Cell c = cells_[offset / 2];
  return offset % 2 == 0 ? c.ch : c.attr;
}

ScriptedConsole& ScriptedConsole::clock_step(int64_t step_ms) {
  clock_step_ms_ = step_ms;
  return *this;
}

ScriptedConsole& ScriptedConsole::capture_frames() {
  capturing_ = true;
  return *this;
}

void ScriptedConsole::present(const Video& screen) {
  ++presents_;
  if (!capturing_) return;
  Frame frame(screen);
  // Compared with the last kept frame only, so a screen that comes back later is kept again.
  if (frames_.empty() || !(frames_.back() == frame)) frames_.push_back(frame);
}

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

ScriptedConsole& ScriptedConsole::pc_key(EventKind kind) {
  script_.push_back({nullptr, Event{kind, {}}});
  return *this;
}

ScriptedConsole& ScriptedConsole::action(std::function<void()> act) {
  script_.push_back({std::move(act), {}});
  return *this;
}

ScriptedConsole& ScriptedConsole::type_ahead_pc_key(EventKind kind) {
  ahead_.push_back(Event{kind, {}});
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

ScriptedConsole& ScriptedConsole::child_text(const std::string& chars) {
  for (char c : chars) child_key(Key{static_cast<uint8_t>(c), 0});
  return *this;
}

ScriptedConsole& ScriptedConsole::child_key(Key k) {
  script_.push_back({nullptr, Event{EventKind::key, k}, true});
  return *this;
}

ScriptedConsole& ScriptedConsole::type_ahead_later(int polls, Key k) {
  later_.push_back({polls, Event{EventKind::key, k}});
  return *this;
}

ScriptedConsole& ScriptedConsole::pc_key_later(int polls, EventKind kind) {
  later_.push_back({polls, Event{kind, {}}});
  return *this;
}

std::vector<Event> ScriptedConsole::poll(int timeout_ms) {
  // Only the front entry counts down, so a second entry starts counting once the first has
  // arrived. With a count of 6 the key comes out of the sixth such poll itself.
  if (timeout_ms == 0 && !later_.empty() && --later_.front().first <= 0) {
    ahead_.push_back(later_.front().second);
    later_.pop_front();
  }
  std::vector<Event> out(ahead_.begin(), ahead_.end());
  ahead_.clear();
  // Only a negative timeout is a wait. Other polls return empty-handed and leave the script alone.
  if (!out.empty() || timeout_ms >= 0) return out;
  while (!script_.empty()) {
    if (script_.front().for_child) throw ScriptExhausted();  // that key was meant for a child program
    // Taken off the script before it runs, so an action that adds keys or polls finds itself
    // already gone. What it types ahead is delivered at the next poll, after the script's next
    // event.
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

std::vector<Event> ScriptedConsole::poll_for_child(int) {
  std::vector<Event> out(ahead_.begin(), ahead_.end());
  ahead_.clear();
  if (!out.empty()) return out;
  // Keys for the child come one at a time, each after the actions written before it.
  for (std::size_t i = 0; i < script_.size(); ++i) {
    // Actions are passed over without running until the event behind them is known. If that is a
    // key for the PC, or there is none, they stay in place for poll.
    if (script_[i].act) continue;
    if (!script_[i].for_child) return out;
    // The i steps in front are all actions, so act can be called on each, and the child's key is
    // then at the front.
    for (std::size_t k = 0; k < i; ++k) {
      Step step = std::move(script_.front());
      script_.pop_front();
      step.act();
    }
    Event e = script_.front().event;
    script_.pop_front();
    return {e};
  }
  return out;
}

}  // namespace platform::console
