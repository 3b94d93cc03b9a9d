#pragma once
// One x86 program's CPU over libx86emu, in real mode. It runs in slices of a number
// of instructions (stopping it from another thread races with the library's state),
// hands every interrupt and exception to its host, and runs nested calls into the
// program (its INT 23h and 24h handlers) from inside a host service.
//
// The library's own exception delivery pushes a 32-bit error code even in real mode:
// the host delivers exceptions itself (deliver), with the 16-bit frame of a real CPU.
#include <cstdint>
#include <memory>

#include "platform/pc/bios/real_mode.h"
#include "platform/pc/x86/x86_memory.h"

struct x86emu_s;

namespace platform::pc {

class CpuHost {
 public:
  virtual ~CpuHost() = default;
  // Interrupt n: a software interrupt, or an exception (fault) raised by the
  // instruction at instruction_cs():instruction_ip(). True when the host has taken it
  // (the CPU goes on at its CS:IP as the host left them); false lets the CPU call the
  // program's vector (software interrupts only).
  virtual bool interrupt(uint8_t n, bool fault) = 0;
};

class X86Cpu {
 public:
  X86Cpu(X86Memory& memory, CpuHost& host);
  ~X86Cpu();
  X86Cpu(const X86Cpu&) = delete;
  X86Cpu& operator=(const X86Cpu&) = delete;

  Registers registers() const;
  void set_registers(const Registers& r);
  // Where the instruction that raised the interrupt being handled starts.
  uint16_t instruction_cs() const;
  uint16_t instruction_ip() const;

  enum class SliceEnd { used_up, stopped, halted, divide_fault };
  // Runs up to `instructions` instructions. An instruction whose division the library
  // does on the host (AAM 0, an IDIV that overflows) ends the slice as divide_fault,
  // with instruction_cs():instruction_ip() at it, instead of the host's SIGFPE.
  SliceEnd run(uint64_t instructions);
  // Ends the slice after the current instruction (from inside a host service).
  void stop();
  uint64_t instructions_run() const;

  void push(uint16_t value);
  // Interrupt n as a real-mode CPU takes it: FLAGS, CS and return_ip pushed, IF and TF
  // cleared, CS:IP from the vector table.
  void deliver(uint8_t n, uint16_t return_ip);

  // The whole CPU state kept around a nested run into the program and put back after
  // it; the pending interrupt is cleared meanwhile, or the nested run would take it again.
  class Kept {
   public:
    explicit Kept(X86Cpu& cpu);
    ~Kept();
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

   private:
    X86Cpu& cpu_;
    std::unique_ptr<unsigned char[]> state_;
    bool stopped_ = false;
  };

 private:
  static unsigned on_memory(x86emu_s* emu, uint32_t address, uint32_t* value, unsigned type);
  static int on_interrupt(x86emu_s* emu, uint8_t n, unsigned type);

  X86Memory& memory_;
  CpuHost& host_;
  x86emu_s* emu_ = nullptr;
  bool stopped_ = false;
};

}  // namespace platform::pc
