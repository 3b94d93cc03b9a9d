/*
 * Holds the break state and the interrupt handlers, and works out the equipment word once from the
 * profile. Depending on the break mode, a Ctrl-Break sets a flag that break_pending reads after
 * pumping the console, or runs the handlers at once. Each handler setter returns the handler it
 * replaced, so a caller can put it back.
 */
#include "platform/pc/pc_machine.h"

#include <cstdlib>

namespace platform::pc {

PcMachine::PcMachine(const MachineProfile& profile, console::Console& console, std::function<void()> pump)
    : console_(console), pump_(std::move(pump)) {
  const uint16_t display = profile.display == Display::monochrome ? 3 : 2;
  // Bits 4-5 hold the display code and bits 6-7 the drive count less one: colour with two drives
  // gives 0x01 | 0x20 | 0x40 = 0x61.
  equipment_ = static_cast<uint16_t>(0x0001 | (display << 4) | ((profile.diskette_drives - 1) << 6));
}

bool PcMachine::break_pending() const {
  if (pump_) pump_();
  return pending_;
}

CriticalHandler PcMachine::set_critical_handler(CriticalHandler handler) {
  std::swap(critical_, handler);
  return handler;
}

BreakHandler PcMachine::set_ctrl_c_handler(BreakHandler handler) {
  std::swap(ctrl_c_, handler);
  return handler;
}

BreakHandler PcMachine::set_ctrl_break_handler(BreakHandler handler) {
  std::swap(ctrl_break_, handler);
  return handler;
}

void PcMachine::signal_break() {
  if (mode_ == BreakMode::polled) {
    pending_ = true;
    return;
  }
  if (ctrl_break_) ctrl_break_();
  if (ctrl_c_) ctrl_c_();
  else std::exit(0);  // the system's Ctrl-C handler ends the program
}

CriticalAnswer PcMachine::raise_critical(const CriticalErrorInfo& info) {
  // DOS is not re-entrant: a fault inside the handler itself just fails.
  if (!critical_ || in_critical_) return CriticalAnswer::fail;
  in_critical_ = true;
  // The destructor clears the flag even if the handler throws.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_critical_};
  return critical_(info);
}

}  // namespace platform::pc
