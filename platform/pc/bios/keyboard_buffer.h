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

  // A program that polls (INT 16h 01h) and finds nothing again and again is one that
  // waits for a key by polling: every so many empty looks, one waits a moment.
  std::optional<Key> peek();
  static constexpr int empty_peeks_before_a_wait = 64;
  // Waits for a key (the screen is presented first) and takes it.
  Key take();
  // Puts a key at the end of the buffer; false when it is full.
  bool stuff(Key k);

  // The keyboard controller. A byte waits at port 60h until the BIOS's INT 9 took it
  // (a program's handler chains to it), or a while after a program read it; a key
  // whose make code a program read and kept from the BIOS (its own INT 9 handler, or
  // polling with IRQ 1 masked) leaves the buffer, as the BIOS never saw it.
  // Whether a byte is ready that INT 9 has not been told of (each byte once).
  bool announce(int64_t now_ns);
  uint8_t read_data(int64_t now_ns);                                                // port 60h
  uint8_t status(int64_t now_ns);                                                   // port 64h
  // The keyboard's answer to a command written to port 60h.
  void answer(uint8_t byte, int64_t now_ns);
  // The BIOS's own INT 9 took the byte (the key is in the buffer already).
  void acknowledge();

 private:
  std::deque<Key> waiting() const;
  void set_waiting(std::deque<Key> keys);
  void take_program_changes();
  void note_arrivals();
  void write_copy();

  RealModeMemory& memory_;
  Keyboard& keyboard_;
  PcKeyboard* pc_keyboard_;  // null for a keyboard that only peeks and waits
  int empty_peeks_ = 0;
  // The copy as last written.
  uint16_t head_ = 0, tail_ = 0;
  std::deque<Key> written_;
  uint64_t arrivals_seen_ = 0;
  // The controller: each code with the arrival number of its key (0 for a break code
  // or an answer).
  struct Code {
    uint8_t byte = 0;
    uint64_t arrival = 0;
  };
  void feed(int64_t now_ns);
  void latch(Code code, int64_t now_ns);
  void eat(uint64_t arrival);
  std::deque<Code> codes_;
  Code latched_;
  bool full_ = false, announced_ = false, read_ = false, settled_ = true;
  int64_t latched_ns_ = 0, read_ns_ = 0;
};

}  // namespace platform::pc
