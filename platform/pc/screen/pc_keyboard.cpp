/*
 * Moves key events from the console through the queue into the smaller buffer, from which keys are
 * handed out in the order they came. Each poll of the console comes after a chance to show a
 * changed screen, and the wake callback runs from the same calls, so it needs the program to look
 * for keys.
 */
#include "platform/pc/screen/pc_keyboard.h"

#include <algorithm>

namespace platform::pc {

PcKeyboard::PcKeyboard(console::Console& console, ScreenPresenter& presenter, EventHandler on_other_event)
    : console_(console), presenter_(presenter), on_other_event_(std::move(on_other_event)) {}

void PcKeyboard::store(Key k) {
  if (queue_.size() < queued_keys) queue_.push_back(k);
  else console_.beep();  // a full queue beeps and drops the key
  fill_buffer();
}

void PcKeyboard::fill_buffer() {
  while (!queue_.empty() && buffer_.size() < buffer_keys) {
    buffer_.push_back(queue_.front());
    queue_.pop_front();
    ++arrivals_;
  }
}

void PcKeyboard::take(const std::vector<console::Event>& events) {
  for (const auto& e : events) {
    if (e.kind == console::EventKind::ctrl_break) {
      queue_.clear();  // a break ends what was typed ahead of it
      store(Key{0, 0});
    }
    // A break is not a key either, so the handler hears of it after its empty key is stored.
    if (e.kind != console::EventKind::key) {
      if (on_other_event_) on_other_event_(e);
      continue;
    }
    store(e.key);
  }
}

void PcKeyboard::set_waiting(std::deque<Key> keys) {
  if (keys.size() > buffer_keys) keys.resize(buffer_keys);
  buffer_ = std::move(keys);
}

void PcKeyboard::wake_at(int64_t at_ms, std::function<void()> then) {
  wake_at_ms_ = at_ms;
  wake_ = std::move(then);
}

void PcKeyboard::wake_if_due() {
  if (!wake_at_ms_ || console_.now_ms() < *wake_at_ms_) return;
  // Cleared before the callback runs, so that the callback may set a new wake through wake_at.
  wake_at_ms_.reset();
  if (auto then = std::move(wake_)) then();
}

void PcKeyboard::pump() {
  fill_buffer();
  presenter_.tick();
  take(console_.poll(0));
  wake_if_due();
}

void PcKeyboard::pump_waiting_a_moment() {
  fill_buffer();
  presenter_.tick();
  take(console_.poll(1));
  wake_if_due();
}

Key PcKeyboard::wait_key() {
  fill_buffer();
  while (buffer_.empty()) {
    wake_if_due();
    presenter_.present_now();
    // With a wake at 5000 and the clock at 4800 this gives 200, and 0 once it is overdue; -1
    // stands for no wake set.
    const int timeout = wake_at_ms_ ? static_cast<int>(std::max<int64_t>(0, *wake_at_ms_ - console_.now_ms())) : -1;
    take(console_.poll(timeout));
  }
  Key k = buffer_.front();
  buffer_.pop_front();
  fill_buffer();
  return k;
}

std::optional<Key> PcKeyboard::peek_key() {
  pump();
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

uint8_t PcKeyboard::read_char() {
  if (pending_scan_) {
    uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Key k = wait_key();
  // A key without a character takes two reads: 0 now, its scan code next.
  if (k.ch == 0) pending_scan_ = k.scan;
  return k.ch;
}

}  // namespace platform::pc
