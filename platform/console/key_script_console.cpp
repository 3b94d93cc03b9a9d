#include "platform/console/key_script_console.h"

namespace platform::console {

KeyScriptConsole::KeyScriptConsole(KeyScript script, std::unique_ptr<Console> beneath, bool keyboard_takes_over)
    : script_(std::move(script)), beneath_(std::move(beneath)), keyboard_takes_over_(keyboard_takes_over) {
  last_present_ms_ = beneath_->now_ms();
}

// A script with no steps at all has no line to name: the file alone is named.
std::string KeyScriptConsole::where(int line) const {
  return script_.source + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

void KeyScriptConsole::stop(int line, const std::string& what) {
  stopped_ = where(line) + what;
  throw ScriptStopped(stopped_);
}

// A wait looks at every change of the screen while it is pending (each line an
// extraction prints): a row is read in one call and searched in place.
bool KeyScriptConsole::screen_shows(const std::string& cp437) const {
  if (!screen_) return false;
  // A screen that has not changed since it did not show the text still does not.
  const uint64_t generation = screen_->generation();
  if (generation != 0 && missed_ && missed_->first == generation && missed_->second == &cp437) return false;
  std::array<Cell, screen_cols> cells;
  std::array<char, screen_cols> row;
  for (int r = 0; r < screen_rows; ++r) {
    screen_->read_cells(r, 0, cells);
    for (std::size_t c = 0; c < cells.size(); ++c) row[c] = static_cast<char>(cells[c].ch == 0 ? ' ' : cells[c].ch);
    if (std::string_view(row.data(), row.size()).find(cp437) != std::string_view::npos) return true;
  }
  if (generation != 0) missed_.emplace(generation, &cp437);
  return false;
}

KeyScriptConsole::Next KeyScriptConsole::advance() {
  if (failed_request_ && stopped_.empty()) stop(failed_request_->first, failed_request_->second);
  for (;;) {
    if (!stopped_.empty()) throw ScriptStopped(stopped_);
    if (finished()) return Next::end;
    const ScriptLine& line = script_.lines[next_];
    if (std::holds_alternative<KeysStep>(line.step)) return Next::key;
    if (const auto* wait = std::get_if<WaitStep>(&line.step)) {
      const int64_t now = now_ms();
      if (wait_started_ms_ < 0) wait_started_ms_ = now;
      if (!screen_shows(wait->cp437)) {
        if (now - wait_started_ms_ >= int64_t{wait->timeout_s} * 1000)
          stop(line.line, "the screen did not show \"" + wait->text + "\" within " + std::to_string(wait->timeout_s) +
                              " s");
        return Next::wait;
      }
      wait_started_ms_ = -1;
      ++next_;
      continue;
    }
    // A request to the PC, with the screen as it stands; one the PC cannot serve stops the run.
    if (on_request && screen_) {
      try {
        on_request(line, *screen_);
      } catch (const ScriptStopped&) {
        throw;
      } catch (const std::runtime_error& e) {
        ++next_;
        stop(line.line, e.what());
      }
    }
    ++next_;
  }
}

Event KeyScriptConsole::take_key() {
  const auto& keys = std::get<KeysStep>(script_.lines[next_].step).events;
  const Event e = keys[next_event_++];
  if (next_event_ >= keys.size()) {
    next_event_ = 0;
    ++next_;
    // The screen's quiet after the last key counts from the key.
    if (finished()) last_present_ms_ = now_ms();
  }
  return e;
}

void KeyScriptConsole::present(const Video& screen) {
  last_present_ms_ = now_ms();
  beneath_->present(screen);
  look_at(screen);
}

// A wait looks at each change, also those no frame shows: the extraction's lines of a
// fast archive come and go between two frames.
bool KeyScriptConsole::watches_every_change() const {
  return stopped_.empty() && !failed_request_ && !finished() && std::holds_alternative<WaitStep>(script_.lines[next_].step);
}

void KeyScriptConsole::observe(const Video& screen) { look_at(screen); }

void KeyScriptConsole::look_at(const Video& screen) {
  screen_ = &screen;
  // A text shown only for a moment still ends its wait. The screen is presented from
  // inside DOS calls, where no request should run or stop; only a screenshot right
  // after a wait that ends here is taken here, of the screen that ended the wait (it
  // reads the cells and nothing of DOS). Its failure stops the run at the next look.
  if (!stopped_.empty() || failed_request_) return;
  bool waited = false;
  while (!finished()) {
    const ScriptLine& line = script_.lines[next_];
    if (const auto* wait = std::get_if<WaitStep>(&line.step)) {
      if (!screen_shows(wait->cp437)) break;
      ++next_;
      wait_started_ms_ = -1;
      waited = true;
      continue;
    }
    if (!waited || !std::holds_alternative<ScreenshotStep>(line.step) || !on_request) break;
    try {
      on_request(line, screen);
    } catch (const std::runtime_error& e) {
      failed_request_ = std::make_pair(line.line, std::string(e.what()));
    }
    ++next_;
  }
}

void KeyScriptConsole::check_finished() {
  if (failed_request_ && stopped_.empty()) stop(failed_request_->first, failed_request_->second);
  if (!stopped_.empty()) return;
  while (!finished()) {
    const ScriptLine& line = script_.lines[next_];
    const auto* wait = std::get_if<WaitStep>(&line.step);
    if (wait && screen_shows(wait->cp437)) {
      ++next_;
      continue;
    }
    if (!wait && !std::holds_alternative<KeysStep>(line.step)) {
      advance();  // a request still serves the last screen
      continue;
    }
    stop(line.line, "the program has ended before this line");
  }
}

std::vector<Event> KeyScriptConsole::poll(int timeout_ms) {
  const int64_t start = now_ms();
  for (;;) {
    const Next next = advance();
    if (next == Next::key && timeout_ms != 0) return {take_key()};  // a look that does not wait takes none
    if (next == Next::end) {
      if (!keyboard_takes_over_ && timeout_ms < 0)
        stop(script_.last_line, "the script has ended, and the program waits for a key");
      return beneath_->poll(timeout_ms);
    }
    if (timeout_ms == 0) return beneath_->poll(0);
    const auto& line = script_.lines[next_];
    const auto& wait = std::get<WaitStep>(line.step);
    // Nothing changes the screen of a program that waits for a key, but a person may type.
    if (!keyboard_takes_over_ && timeout_ms < 0)
      stop(line.line, "the screen does not show \"" + wait.text + "\", and the program waits for a key");
    const int64_t now = now_ms();
    int64_t slice = std::max<int64_t>(1, wait_started_ms_ + int64_t{wait.timeout_s} * 1000 - now);
    if (timeout_ms > 0) slice = std::min<int64_t>(slice, std::max<int64_t>(0, start + timeout_ms - now));
    std::vector<Event> typed = beneath_->poll(static_cast<int>(slice));
    if (!typed.empty() || (timeout_ms > 0 && now_ms() - start >= timeout_ms)) return typed;
  }
}

std::vector<Event> KeyScriptConsole::poll_for_child(int timeout_ms) {
  const Next next = advance();
  if (next == Next::key) {
    std::vector<Event> out{take_key()};
    for (const Event& e : beneath_->poll_for_child(0)) out.push_back(e);
    return out;
  }
  if (next == Next::end && !keyboard_takes_over_ && now_ms() - last_present_ms_ >= child_quiet_after_script_ms)
    stop(script_.last_line, "the script has ended, and the program has shown nothing new for " +
                                std::to_string(child_quiet_after_script_ms / 1000) + " s (it may wait for a key)");
  return beneath_->poll_for_child(timeout_ms);
}

}  // namespace platform::console
