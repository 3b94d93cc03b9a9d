#pragma once
// Records what a person types as a key script that replays the run: every key the
// console beneath decoded, each after a wait for a text of the screen that showed
// when it was typed. The text is the most telling piece of the row that changed last
// (the longest run of words between frames and shades); a wait is written again only
// when that text differs. Characters typed into one line (nothing changing in between
// but their echo: the cursor's row, the cursor one column on) become one type line.
#include <array>
#include <memory>
#include <string>

#include "platform/console/console.h"

namespace platform::console {

class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(std::unique_ptr<Console> beneath) : beneath_(std::move(beneath)) {}

  // The script so far, ending with its last line.
  std::string script() const;

  void present(const Video& screen) override;
  bool needs_redraw() const override { return beneath_->needs_redraw(); }
  int64_t now_ms() override { return beneath_->now_ms(); }
  std::vector<Event> poll(int timeout_ms) override { return record(beneath_->poll(timeout_ms)); }
  std::vector<Event> poll_for_child(int timeout_ms) override { return record(beneath_->poll_for_child(timeout_ms)); }
  void beep() override { beneath_->beep(); }
  void show_beside(const std::string& text) override { beneath_->show_beside(text); }
  void shutdown(const Video& screen) override { beneath_->shutdown(screen); }

 private:
  std::vector<Event> record(std::vector<Event> events);
  void record_one(const Event& e);
  void end_typing();
  std::string wait_text() const;

  std::unique_ptr<Console> beneath_;
  std::array<std::string, screen_rows> rows_;       // the characters presented last (code page 437)
  std::array<uint64_t, screen_rows> changed_at_{};  // the frame in which each row last changed
  uint64_t frame_ = 0;
  uint32_t changed_since_key_ = 0;  // rows changed since the last key, one bit each
  CursorPos cursor_;         // as presented last
  CursorPos cursor_at_key_;  // when the last key came
  std::string lines_;       // the script's finished lines
  std::string last_wait_;   // the text of the last wait written
  std::string typing_;      // characters of a type line still open (code page 437)
};

}  // namespace platform::console
