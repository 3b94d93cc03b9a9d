#pragma once
// The keyboard buffer at 40:1Eh (head and tail at 40:1Ah and 40:1Ch) kept in step
// with the PC's keyboard, whose buffer stays the one truth that DOS reads as well:
// each look takes what a program changed in the copy (keys taken by moving the head,
// a flush, keys stuffed at the tail) into the PC's buffer, then writes the copy again.
// Beside it the keyboard controller: each key that arrives gives its make and break
// codes at port 60h, one at a time, each announced for INT 9.
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keyboard.h"
#include "platform/pc/bios/real_mode.h"

namespace platform::pc {

class PcKeyboard;

class KeyboardBuffer {
 public:
  KeyboardBuffer(RealModeMemory& memory, Keyboard& keyboard);

  // An empty copy at 40:1Eh with the buffer's bounds at 40:80h/82h.
  void reset();
  // Takes a program's changes to the copy, brings in what the console holds when
  // pump is set, and writes the copy again.
  void sync(bool pump);

  std::optional<Key> peek();
  // Waits for a key (the screen is presented first) and takes it.
  Key take();
  // Puts a key at the end of the buffer; false when it is full.
  bool stuff(Key k);

  // The keyboard controller.
  // A byte is ready at port 60h for INT 9 (each byte once; the next only when the
  // one before was read, or has waited long).
  bool next_byte(int64_t now_ns);
  uint8_t read_data();  // port 60h
  uint8_t status() const { return static_cast<uint8_t>(0x14 | (full_ ? 1 : 0)); }  // port 64h
  // The keyboard's answer to a command written to port 60h.
  void answer(uint8_t byte);
  // The BIOS's own INT 9 read the byte (the key is in the buffer already).
  void acknowledge() { full_ = false; }

 private:
  std::deque<Key> waiting() const;
  void set_waiting(std::deque<Key> keys);
  void take_program_changes();
  void note_arrivals();
  void write_copy();

  RealModeMemory& memory_;
  Keyboard& keyboard_;
  PcKeyboard* pc_keyboard_;  // null for a keyboard that only peeks and waits
  // The copy as last written.
  uint16_t head_ = 0, tail_ = 0;
  std::deque<Key> written_;
  uint64_t arrivals_seen_ = 0;
  // The controller.
  std::deque<uint8_t> bytes_;
  uint8_t data_ = 0;
  bool full_ = false;
  int64_t latched_ns_ = 0;
};

}  // namespace platform::pc
