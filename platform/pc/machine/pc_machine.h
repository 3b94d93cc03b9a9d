#pragma once
// The PC's machine services: the equipment word from the profile, the speaker, the
// Ctrl-Break state and the three interrupt hooks.
#include <functional>
#include <stdexcept>

#include "platform/console/console.h"
#include "platform/machine.h"
#include "platform/pc/drives/profile.h"

namespace platform::pc {

// The system's Ctrl-C handler ending the program that runs: the PC's load-and-execute
// catches it and the parent carries on; at the top it ends the program cleanly.
class ProgramInterrupted : public std::runtime_error {
 public:
  ProgramInterrupted() : std::runtime_error("ended by Ctrl-Break") {}
};

// The hooks and Ctrl-Break mode of a program, kept while a child runs and put back
// when it ends, as DOS keeps a program's vectors in the child's prefix.
struct BreakState {
  BreakMode mode = BreakMode::normal;
  CriticalHandler critical;
  BreakHandler ctrl_c;
  BreakHandler ctrl_break;
};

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
  // and Ctrl-C handlers run; without a Ctrl-C handler of its own the program ends
  // (ProgramInterrupted). Never ends the process itself.
  void signal_break();
  // A Ctrl-Break while a host child runs: the child has it as its Ctrl-C; a polled
  // program's hook still sets the pending flag. When the child has ended, the
  // handlers a program installed run (the system's own has nothing left to end),
  // unless the child read it as a plain key.
  void signal_break_in_child(bool child_interrupted = true);
  void after_child();

  BreakState break_state() const { return {mode_, critical_, ctrl_c_, ctrl_break_}; }
  void restore_break_state(BreakState state);
  // A device fault inside a DOS call: the program's handler answers; without one
  // the call fails.
  CriticalAnswer raise_critical(const CriticalErrorInfo& info);

 private:
  console::Console& console_;
  std::function<void()> pump_;
  uint16_t equipment_ = 0;
  BreakMode mode_ = BreakMode::normal;
  bool pending_ = false;
  bool child_broken_ = false;
  bool in_critical_ = false;
  CriticalHandler critical_;
  BreakHandler ctrl_c_;
  BreakHandler ctrl_break_;
};

}  // namespace platform::pc
