#include "platform/pc/bios/keyboard_buffer.h"

#include "platform/pc/bios/data_area.h"
#include "platform/pc/screen/pc_keyboard.h"

namespace platform::pc {

namespace {
constexpr uint16_t slot_bytes = 2;
constexpr uint16_t buffer_bytes = data_area::keyboard_buffer_end - data_area::keyboard_buffer_start;
constexpr std::size_t copy_keys = buffer_bytes / slot_bytes - 1;  // one slot stays free
constexpr std::size_t controller_codes = 32;
constexpr int64_t settle_ns = 50'000'000;  // a byte the BIOS did not take gives way to the next after this
constexpr int64_t hold_ns = 10'000'000;    // each byte stays at port 60h this long at least, as a keyboard sends them

bool valid_pointer(uint16_t p) {
  return p >= data_area::keyboard_buffer_start && p < data_area::keyboard_buffer_end && p % 2 == 0;
}
uint16_t advance(uint16_t p, std::size_t slots) {
  const auto from = static_cast<std::size_t>(p - data_area::keyboard_buffer_start);
  return static_cast<uint16_t>(data_area::keyboard_buffer_start + (from + slots * slot_bytes) % buffer_bytes);
}
std::size_t slots_between(uint16_t from, uint16_t to) {
  return static_cast<std::size_t>((to - from + buffer_bytes) % buffer_bytes) / slot_bytes;
}
}  // namespace

KeyboardBuffer::KeyboardBuffer(RealModeMemory& memory, Keyboard& keyboard)
    : memory_(memory), keyboard_(keyboard), pc_keyboard_(dynamic_cast<PcKeyboard*>(&keyboard)) {}

void KeyboardBuffer::reset() {
  memory_.write16(data_area::buffer_start, data_area::keyboard_buffer_start);
  memory_.write16(data_area::buffer_end, data_area::keyboard_buffer_end);
  for (uint16_t k = data_area::keyboard_buffer_start; k < data_area::keyboard_buffer_end; ++k)
    memory_.write8(data_area::base + k, 0);
  head_ = tail_ = data_area::keyboard_buffer_start;
  written_.clear();
  arrivals_seen_ = pc_keyboard_ ? pc_keyboard_->arrivals() : 0;
  write_copy();
}

std::deque<Key> KeyboardBuffer::waiting() const {
  if (pc_keyboard_) return pc_keyboard_->waiting();
  std::deque<Key> keys;
  if (auto k = keyboard_.peek_key()) keys.push_back(*k);
  return keys;
}

void KeyboardBuffer::set_waiting(std::deque<Key> keys) {
  if (pc_keyboard_) return pc_keyboard_->set_waiting(std::move(keys));
  // A keyboard that only peeks and waits can give up keys, no more.
  if (keys.empty())
    for (std::size_t k = 0; k <= PcKeyboard::buffer_keys && keyboard_.peek_key(); ++k) keyboard_.wait_key();
}

// What a program did to the copy since it was written: the head moved on past keys
// it took, the tail moved back over keys it dropped or on over keys it stored.
void KeyboardBuffer::take_program_changes() {
  const uint16_t head = memory_.read16(data_area::keyboard_head);
  const uint16_t tail = memory_.read16(data_area::keyboard_tail);
  if (head == head_ && tail == tail_) return;
  if (!valid_pointer(head) || !valid_pointer(tail)) return;  // written again as it was
  const std::size_t taken = std::min(slots_between(head_, head), written_.size());
  std::deque<Key> kept(written_.begin() + static_cast<std::ptrdiff_t>(taken), written_.end());
  const std::size_t count = slots_between(head, tail);
  if (count < kept.size()) kept.resize(count);
  for (std::size_t k = kept.size(); k < count; ++k) {
    const uint16_t word = memory_.read16(data_area::base + advance(head, k));
    kept.push_back(Key{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
  }
  // Keys that reached the PC's buffer since the copy was written stay behind the program's.
  std::deque<Key> now = waiting();
  const uint64_t arrived = pc_keyboard_ ? pc_keyboard_->arrivals() - arrivals_seen_ : 0;
  const std::size_t fresh = std::min<std::size_t>(static_cast<std::size_t>(arrived), now.size());
  kept.insert(kept.end(), now.end() - static_cast<std::ptrdiff_t>(fresh), now.end());
  head_ = head;
  set_waiting(std::move(kept));
}

void KeyboardBuffer::note_arrivals() {
  if (!pc_keyboard_) return;
  const uint64_t arrivals = pc_keyboard_->arrivals();
  const std::deque<Key>& keys = pc_keyboard_->waiting();
  const std::size_t fresh = std::min<std::size_t>(static_cast<std::size_t>(arrivals - arrivals_seen_), keys.size());
  arrivals_seen_ = arrivals;
  uint64_t arrival = arrivals - fresh;
  for (auto k = keys.end() - static_cast<std::ptrdiff_t>(fresh); k != keys.end(); ++k) {
    ++arrival;
    if (*k == Key{0, 0}) memory_.write8(data_area::break_flag, 0x80);  // Ctrl-Break, as INT 9 marks it
    if (k->scan == 0 || k->scan >= 0x80) continue;
    codes_.push_back(Code{k->scan, arrival});
    codes_.push_back(Code{static_cast<uint8_t>(k->scan | 0x80), 0});
  }
  while (codes_.size() > controller_codes) codes_.pop_front();
}

void KeyboardBuffer::write_copy() {
  written_ = waiting();
  if (written_.size() > copy_keys) written_.resize(copy_keys);
  if (!valid_pointer(head_)) head_ = data_area::keyboard_buffer_start;
  for (std::size_t k = 0; k < written_.size(); ++k)
    memory_.write16(data_area::base + advance(head_, k),
                    static_cast<uint16_t>(written_[k].ch | (written_[k].scan << 8)));
  tail_ = advance(head_, written_.size());
  memory_.write16(data_area::keyboard_head, head_);
  memory_.write16(data_area::keyboard_tail, tail_);
}

void KeyboardBuffer::sync(bool pump) {
  take_program_changes();
  if (pump) {
    if (pc_keyboard_) pc_keyboard_->pump();
    else keyboard_.peek_key();
  }
  note_arrivals();
  write_copy();
}

std::optional<Key> KeyboardBuffer::peek() {
  if (pc_keyboard_ && empty_peeks_ >= empty_peeks_before_a_wait) {
    empty_peeks_ = 0;
    take_program_changes();
    pc_keyboard_->pump_waiting_a_moment();
    note_arrivals();
    write_copy();
  } else {
    sync(true);
  }
  if (written_.empty()) {
    ++empty_peeks_;
    return std::nullopt;
  }
  empty_peeks_ = 0;
  return written_.front();
}

Key KeyboardBuffer::take() {
  sync(false);
  const Key k = keyboard_.wait_key();
  // The head moves on past the key, as the BIOS takes it.
  if (!written_.empty()) head_ = advance(head_, 1);
  note_arrivals();
  write_copy();
  return k;
}

bool KeyboardBuffer::stuff(Key k) {
  sync(false);
  std::deque<Key> keys = waiting();
  if (keys.size() >= copy_keys || !pc_keyboard_) return false;
  keys.push_back(k);
  set_waiting(std::move(keys));
  write_copy();
  return true;
}

void KeyboardBuffer::latch(Code code, int64_t now_ns) {
  latched_ = code;
  full_ = true;
  announced_ = read_ = settled_ = false;
  latched_ns_ = now_ns;
}

// The key of an arrival, if it is still waiting, leaves the buffer.
void KeyboardBuffer::eat(uint64_t arrival) {
  if (!pc_keyboard_ || arrival == 0) return;
  take_program_changes();
  std::deque<Key> keys = pc_keyboard_->waiting();
  const uint64_t behind = pc_keyboard_->arrivals() - arrival;  // keys that came after it
  if (behind >= keys.size()) return;
  keys.erase(keys.end() - static_cast<std::ptrdiff_t>(behind) - 1);
  set_waiting(std::move(keys));
  write_copy();
}

void KeyboardBuffer::feed(int64_t now_ns) {
  if (!settled_) {
    const int64_t since = read_ ? read_ns_ : latched_ns_;
    if (now_ns - since < settle_ns) return;
    settled_ = true;
    if (read_) eat(latched_.arrival);  // read, and kept from the BIOS
  }
  if (codes_.empty() || now_ns - latched_ns_ < hold_ns) return;
  const Code next = codes_.front();
  codes_.pop_front();
  latch(next, now_ns);
}

bool KeyboardBuffer::announce(int64_t now_ns) {
  feed(now_ns);
  if (!full_ || announced_) return false;
  announced_ = true;
  return true;
}

uint8_t KeyboardBuffer::read_data(int64_t now_ns) {
  feed(now_ns);
  if (full_ && !settled_ && !read_) {
    read_ = true;
    read_ns_ = now_ns;
  }
  full_ = false;
  return latched_.byte;
}

uint8_t KeyboardBuffer::status(int64_t now_ns) {
  feed(now_ns);
  return static_cast<uint8_t>(0x14 | (full_ ? 1 : 0));
}

void KeyboardBuffer::answer(uint8_t byte, int64_t now_ns) {
  latch(Code{byte, 0}, now_ns);
  announced_ = true;  // answers come to a program that polls for them
}

void KeyboardBuffer::acknowledge() {
  full_ = false;
  settled_ = true;
}

}  // namespace platform::pc
