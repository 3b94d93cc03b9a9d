#pragma once
// Machine-wide services: the BIOS equipment word, the speaker, and the three
// interrupt hooks a program may install (critical error, Ctrl-C, Ctrl-Break).
#include <cstdint>
#include <functional>

namespace platform {

// What DOS hands the critical-error handler: AH bit 7 set for a non-disk error,
// AH bit 0 set when writing, AL the drive (0 = A:), DI low byte the error code.
struct CriticalErrorInfo {
  uint8_t ah = 0;
  uint8_t al = 0;
  uint16_t di = 0;
};

enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, fail = 3 };

using CriticalHandler = std::function<CriticalAnswer(const CriticalErrorInfo&)>;
using BreakHandler = std::function<void()>;

enum class BreakMode { normal, polled };

class Machine {
 public:
  virtual ~Machine() = default;

  // Bits 4-5: display (3 = 80-column monochrome); bits 6-7: diskette drives - 1.
  virtual uint16_t equipment_word() const = 0;
  virtual void beep() = 0;

  // Polled: a Ctrl-Break only sets the pending flag. Normal: it calls the installed
  // Ctrl-C handler (the default one ends the program).
  virtual BreakMode break_mode() const = 0;
  virtual void set_break_mode(BreakMode mode) = 0;
  virtual bool break_pending() const = 0;
  virtual void clear_break_pending() = 0;

  // Each setter installs a handler and gives back the one it replaces; an empty
  // function stands for the system's own handler.
  virtual CriticalHandler set_critical_handler(CriticalHandler handler) = 0;
  virtual BreakHandler set_ctrl_c_handler(BreakHandler handler) = 0;
  virtual BreakHandler set_ctrl_break_handler(BreakHandler handler) = 0;
};

}  // namespace platform
