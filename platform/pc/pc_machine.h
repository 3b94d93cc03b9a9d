#pragma once
// The PC's machine services: the equipment word from the profile, the speaker, the
// Ctrl-Break state and the three interrupt hooks.
#include <functional>

#include "platform/console/console.h"
#include "platform/machine.h"
#include "platform/pc/profile.h"

namespace platform::pc {

class PcMachine : public Machine {
 public:
  // pump brings in what the console holds, so a Ctrl-Break typed is seen at once.
  PcMachine(const MachineProfile& profile, console::Console& console, std::function<void()> pump);

  uint16_t equipment_word() const override { return equipment_; }
  void beep() override { console_.beep(); }
  BreakMode break_mode() const override { return mode_; }
  void set_break_mode(BreakMode mode) override { mode_ = mode; }
  bool break_pending() const override;
  void clear_break_pending() override { pending_ = false; }
  CriticalHandler set_critical_handler(CriticalHandler handler) override;
  BreakHandler set_ctrl_c_handler(BreakHandler handler) override;
  BreakHandler set_ctrl_break_handler(BreakHandler handler) override;

  // A Ctrl-Break from the console: remembered when polled, otherwise the Ctrl-Break
  // and Ctrl-C handlers run (without a Ctrl-C handler of its own the program ends).
  void signal_break();
  // A device fault inside a DOS call: the program's handler answers; without one
  // the call fails.
  CriticalAnswer raise_critical(const CriticalErrorInfo& info);

 private:
  console::Console& console_;
  std::function<void()> pump_;
  uint16_t equipment_ = 0;
  BreakMode mode_ = BreakMode::normal;
  bool pending_ = false;
  bool in_critical_ = false;
  CriticalHandler critical_;
  BreakHandler ctrl_c_;
  BreakHandler ctrl_break_;
};

}  // namespace platform::pc
