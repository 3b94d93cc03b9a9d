#pragma once
// A console that types a key script: each key is given when the program reads the
// keyboard (a wait for a key, or a child program's quiet terminal), one at a time,
// so type-ahead never overflows the BIOS buffer; a wait holds the script until a
// row of the screen shows its text. The screen goes on to the console beneath (the
// terminal, or the headless console), and so do the keys typed there.
//
// When the script has ended the keyboard beneath takes over; where there is none, a
// program that waits for a key ends the run (ScriptStopped), as does a wait whose
// time runs out. A stop is final: every later look at the keyboard stops again.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/console/console.h"
#include "platform/console/key_script.h"

namespace platform::console {

// "FILE:LINE: what happened"; the PC ends with the screen as it was.
class ScriptStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How long a child program may show nothing new, after the script has ended with no
// keyboard to take over, before the run is taken to wait for a key nobody will type.
inline constexpr int64_t child_quiet_after_script_ms = default_wait_s * 1000;

class KeyScriptConsole : public Console {
 public:
  // keyboard_takes_over: whether the console beneath has a person at its keyboard.
  KeyScriptConsole(KeyScript script, std::unique_ptr<Console> beneath, bool keyboard_takes_over);

  // Lines that are neither waits nor keys: requests to the PC, handed on as they come
  // up in the script's order, with the screen as it is then; always from a look at the
  // keyboard (or the end's check), never from inside a DOS call.
  std::function<void(const ScriptLine&, const Video&)> on_request;

  Console& beneath() { return *beneath_; }
  bool finished() const { return next_ >= script_.lines.size(); }
  // After the program has ended: waits the last screen fulfils are over; a line still
  // left means the run went otherwise than the script (ScriptStopped).
  void check_finished();

  void present(const Video& screen) override;
  bool watches_every_change() const override;
  void observe(const Video& screen) override;
  bool needs_redraw() const override { return beneath_->needs_redraw(); }
  int64_t now_ms() override { return beneath_->now_ms(); }
  std::vector<Event> poll(int timeout_ms) override;
  std::vector<Event> poll_for_child(int timeout_ms) override;
  void beep() override { beneath_->beep(); }
  void show_beside(const std::string& text) override { beneath_->show_beside(text); }
  void shutdown(const Video& screen) override { beneath_->shutdown(screen); }

 private:
  enum class Next { key, wait, end };
  // Goes over the waits that are over and the requests; what holds the script now.
  Next advance();
  // The waits this screen ends, and a screenshot right after them.
  void look_at(const Video& screen);
  bool screen_shows(const std::string& cp437) const;
  Event take_key();
  [[noreturn]] void stop(int line, const std::string& what);
  std::string where(int line) const;

  KeyScript script_;
  std::unique_ptr<Console> beneath_;
  bool keyboard_takes_over_ = false;
  const Video* screen_ = nullptr;
  std::size_t next_ = 0;        // the line that holds the script
  std::size_t next_event_ = 0;  // within a line of keys
  int64_t wait_started_ms_ = -1;
  int64_t last_present_ms_ = 0;
  std::string stopped_;  // the message of a stop, given again at every later look
  std::optional<std::pair<int, std::string>> failed_request_;  // a screenshot that failed in a present: line, what
  mutable std::optional<std::pair<uint64_t, const std::string*>> missed_;  // a screen generation and the wait text it lacked
};

}  // namespace platform::console
