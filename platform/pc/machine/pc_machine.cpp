/*
 * Turns a Ctrl-Break into a pending flag or into handler calls, as the break mode says, and puts
 * device faults to the program's critical handler. A break during a host child is held in
 * child_broken_ until after_child, which runs the handlers but, unlike signal_break, does not
 * itself throw when no Ctrl-C handler is set.
 */
#include "platform/pc/machine/pc_machine.h"


namespace platform::pc {

PcMachine::PcMachine(const MachineProfile& profile, console::Console& console, std::function<void()> pump)
    : console_(console), pump_(std::move(pump)) {
  const uint16_t display = profile.display == Display::monochrome ? 3 : 2;
  // The display goes in from bit 4, the drive count less one from bit 6: colour with two drives
  // gives 0x01 | 0x20 | 0x40 = 0x61.
  equipment_ = static_cast<uint16_t>(0x0001 | (display << 4) | ((profile.diskette_drives - 1) << 6));
}

bool PcMachine::break_pending() const {
  if (pump_) pump_();
  return pending_;
}

CriticalHandler PcMachine::set_critical_handler(CriticalHandler handler) {
  // After the swap the parameter holds the former handler, which the caller gets back to restore
  // later.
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
  // Copies: a handler may replace itself.
  const BreakHandler on_break = ctrl_break_, on_c = ctrl_c_;
  if (on_break) on_break();
  if (!on_c) throw ProgramInterrupted();  // the system's Ctrl-C handler ends the program
  on_c();
}

void PcMachine::signal_break_in_child(bool child_interrupted) {
  if (mode_ == BreakMode::polled) pending_ = true;
  else if (child_interrupted) child_broken_ = true;
}

void PcMachine::after_child() {
  if (!child_broken_) return;
  // Cleared before the handlers run, so one that throws does not leave the break to be served
  // again after the next child.
  child_broken_ = false;
  if (mode_ == BreakMode::polled) return;
  // Copies: a handler may replace itself.
  const BreakHandler on_break = ctrl_break_, on_c = ctrl_c_;
  if (on_break) on_break();
  if (on_c) on_c();
}

void PcMachine::restore_break_state(BreakState state) {
  mode_ = state.mode;
  critical_ = std::move(state.critical);
  ctrl_c_ = std::move(state.ctrl_c);
  ctrl_break_ = std::move(state.ctrl_break);
}

CriticalAnswer PcMachine::raise_critical(const CriticalErrorInfo& info) {
  // DOS is not re-entrant: a fault inside the handler itself just fails.
  if (!critical_ || in_critical_) return CriticalAnswer::fail;
  in_critical_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_critical_};
  return critical_(info);
}

}  // namespace platform::pc
