#pragma once
// The BIOS keyboard buffer of the PC, filled from the console. Keys the terminal has
// sent beyond the buffer's 15 (a pasted line) wait in the PC's own queue and enter
// the buffer as it empties; only a full queue beeps and drops a key. Console events
// that are no keys (Ctrl-Break, Ctrl-F4) go to the handler given at construction; a
// Ctrl-Break drops the keys still queued and stores the empty key 0000h, as the BIOS
// does, so that a program waiting for a key sees it.
#include <deque>
#include <functional>

#include "platform/console/console.h"
#include "platform/keyboard.h"
#include "platform/pc/screen/screen_presenter.h"

namespace platform::pc {

class PcKeyboard : public Keyboard {
 public:
  using EventHandler = std::function<void(const console::Event&)>;
  PcKeyboard(console::Console& console, ScreenPresenter& presenter, EventHandler on_other_event);

  Key wait_key() override;
  std::optional<Key> peek_key() override;
  uint8_t read_char() override;
  // Takes in whatever the console holds now, without waiting.
  void pump();
  // The same as a look that waits a moment: a key script types its next key for it, as
  // for a wait. For a program that only polls, now and then, so that no key the script
  // holds is taken by a passing check for a key (the installer's look for Esc).
  void pump_waiting_a_moment();
  // Runs then once the console's clock reaches at_ms: while a key is awaited, or at the
  // first look at the keyboard after it (a later call replaces an earlier one).
  void wake_at(int64_t at_ms, std::function<void()> then);

  static constexpr std::size_t buffer_keys = 15;   // the BIOS buffer holds 15 keys
  static constexpr std::size_t queued_keys = 4096;  // keys sent ahead of it wait here

  // The BIOS data area keeps a copy of the buffer for x86 programs: the keys waiting
  // (oldest first), how many keys have arrived in it in all (for the keyboard
  // controller), and the buffer put back as a program left it in that copy (at most
  // buffer_keys; queued keys fill the room at the next look at the keyboard).
  const std::deque<Key>& waiting() const { return buffer_; }
  uint64_t arrivals() const { return arrivals_; }
  void set_waiting(std::deque<Key> keys);

 private:
  void take(const std::vector<console::Event>& events);
  void wake_if_due();
  void store(Key k);
  void fill_buffer();  // from the queue, as far as the buffer has room

  console::Console& console_;
  ScreenPresenter& presenter_;
  EventHandler on_other_event_;
  std::deque<Key> buffer_;
  std::deque<Key> queue_;  // sent by the terminal, not yet in the buffer
  std::optional<uint8_t> pending_scan_;
  uint64_t arrivals_ = 0;
  std::optional<int64_t> wake_at_ms_;
  std::function<void()> wake_;
};

}  // namespace platform::pc
