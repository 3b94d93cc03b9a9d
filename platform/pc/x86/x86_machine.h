#pragma once
// The PC's x86 programs: each runs on a CPU of its own over the one memory, in slices
// of instructions; between slices the PC brings in keys and shows the screen, the
// timer and keyboard interrupts reach the program's own handlers, and Ctrl-F9 ends
// it. INT 21h goes to the PC's DOS, the BIOS interrupts to the BIOS; the program's own
// INT 0, 23h and 24h handlers run where DOS runs them, and a fault it does not handle
// ends it with a note naming the program and the place. A program that starts another
// (4Bh) waits inside the call while the child runs, to any depth memory allows.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/real_mode.h"
#include "platform/pc/dos/pc_dos.h"
#include "platform/pc/x86/dos_services.h"
#include "platform/pc/x86/file_table.h"
#include "platform/pc/x86/x86_cpu.h"
#include "platform/pc/x86/x86_memory.h"

namespace platform::pc {

// Instructions in one slice: a few milliseconds, so that keys and the screen keep up.
inline constexpr uint64_t x86_slice_instructions = 100000;

class X86Machine : public CpuHost, private ProgramControl {
 public:
  X86Machine(PcDos& dos, Video& video, Keyboard& keyboard, Machine& machine, uint16_t memory_kb);
  ~X86Machine() override;
  X86Machine(const X86Machine&) = delete;
  X86Machine& operator=(const X86Machine&) = delete;

  // Loads and runs a program; its ending as function 4Dh gives it. Throws DosError
  // 08h when memory cannot hold it, 0Bh for a damaged .EXE.
  uint16_t run(const std::vector<uint8_t>& image, const std::string& dos_path, const std::string& tail);
  // Ctrl-F9: the innermost running x86 program ends at the end of its slice, or at
  // once when it waits for a key.
  void request_end();
  bool running() const { return !running_.empty(); }
  // At most this many instructions (a HLT counting as a slice, a call of the PC's services
  // as 2,048, a byte DOS moves as one)
  // for each program started from outside x86 code, its children's included; then it
  // ends (type 02h). 0: no limit.
  void limit_instructions(uint64_t n) { budget_ = n; }

  // Runs between slices: the PC brings in its keys and shows its screen.
  std::function<void()> between_slices;
  // A note for below the last screen (a fault, Ctrl-F9, what the BIOS refused).
  std::function<void(const std::string&)> note;

  Bios& bios() { return bios_; }
  RealModeMemory& memory() { return memory_; }

 private:
  struct Program {
    std::string path;
    uint16_t psp = 0;
    uint32_t dta = 0;
    std::unique_ptr<X86Cpu> cpu;
    std::array<uint8_t, 20> handles{};
    bool ending = false;
    uint16_t ending_code = 0;  // termination type in the high byte
    bool* nested_return = nullptr;  // set when a call into the program has come back
    int nested_depth = 0;
    CriticalHandler outer_critical;
    bool pending_timer = false, pending_key = false;
    bool waiting_for_key = false;
  };
  // Thrown from a wait for a key by Ctrl-F9, caught where the program runs.
  struct EndedInWait {};

  bool interrupt(uint8_t n, bool fault) override;  // the CPU's, not for others
  void service(uint8_t n, Program& p);
  void exception(Program& p, uint8_t n);
  void end_with(Program& p, uint8_t type, const std::string& why);
  bool vector_is_ours(uint8_t n) const;
  void run_slices(Program& p, const bool* until);
  void hardware_interrupts(Program& p);
  Registers call_program(Program& p, uint8_t vector, const Registers& in);
  CriticalAnswer critical(const CriticalErrorInfo& info);
  std::vector<uint8_t> child_environment(const std::string& dos_path) const;
  void install_interrupt_code();

  uint16_t psp() const override { return running_.back()->psp; }
  std::array<uint8_t, 20>& handles() override { return running_.back()->handles; }
  uint32_t dta() const override { return running_.back()->dta; }
  void set_dta(uint32_t linear) override { running_.back()->dta = linear; }
  void end_program(uint8_t code, uint8_t type) override;
  bool check_break() override;
  bool check_break_now() override;
  void set_child_environment(uint16_t segment) override { child_environment_ = segment; }
  void set_waiting_for_key(bool waiting) override { running_.back()->waiting_for_key = waiting; }
  void charge(uint64_t work) override;

  PcDos& dos_;
  Keyboard& keyboard_;
  Machine& machine_;
  RealModeMemory memory_;
  Bios bios_;
  X86Memory x86_memory_;
  FileTable files_;
  DosServices services_;
  std::vector<Program*> running_;
  uint16_t child_environment_ = 0;
  bool end_requested_ = false;
  uint64_t budget_ = 0, spent_ = 0;
};

}  // namespace platform::pc
