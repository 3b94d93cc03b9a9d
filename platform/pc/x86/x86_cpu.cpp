/*
 * Steps a program through libx86emu and routes its memory accesses and interrupts to the C++ side
 * through the library's callbacks. run executes one slice and says why it ended; a host service
 * called from inside it may change registers, deliver an interrupt, call stop or start a nested
 * run within a Kept. A SIGFPE raised by the library jumps back into the innermost run, so the
 * handler and the jump target are set for the length of a slice.
 */
#include "platform/pc/x86/x86_cpu.h"

#include <x86emu.h>

#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <new>

namespace platform::pc {
namespace {
X86Cpu& cpu_of(x86emu_t* emu) { return *static_cast<X86Cpu*>(emu->_private); }

// Where a SIGFPE raised inside the library goes: the slice that runs (the innermost,
// when a host service runs a nested slice).
thread_local sigjmp_buf* divide_fault_exit = nullptr;

// With no slice running the signal is not the program's: the default action is put back and the
// signal raised again, which ends the process.
void on_divide_fault(int) {
  if (divide_fault_exit) siglongjmp(*divide_fault_exit, 1);
  ::signal(SIGFPE, SIG_DFL);
  ::raise(SIGFPE);
}

// SIGFPE goes to the running slice while it runs; the handler before comes back after.
class DivideFaultExit {
 public:
  explicit DivideFaultExit(sigjmp_buf* exit) : outer_(divide_fault_exit) {
    divide_fault_exit = exit;
    struct sigaction sa{};
    sa.sa_handler = on_divide_fault;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGFPE, &sa, &before_);
  }
  ~DivideFaultExit() {
    ::sigaction(SIGFPE, &before_, nullptr);
    divide_fault_exit = outer_;
  }
  DivideFaultExit(const DivideFaultExit&) = delete;
  DivideFaultExit& operator=(const DivideFaultExit&) = delete;

 private:
  sigjmp_buf* outer_;
  struct sigaction before_{};
};
}  // namespace

X86Cpu::X86Cpu(X86Memory& memory, CpuHost& host) : memory_(memory), host_(host) {
  emu_ = x86emu_new(0, 0);
  if (!emu_) throw std::bad_alloc();
  emu_->_private = this;
  x86emu_set_memio_handler(emu_, &X86Cpu::on_memory);
  x86emu_set_intr_handler(emu_, &X86Cpu::on_interrupt);
}

X86Cpu::~X86Cpu() { x86emu_done(emu_); }

unsigned X86Cpu::on_memory(x86emu_t* emu, uint32_t address, uint32_t* value, unsigned type) {
  return cpu_of(emu).memory_.access(address, value, type);
}

int X86Cpu::on_interrupt(x86emu_t* emu, uint8_t n, unsigned type) {
  const bool fault = (type & 0xFF) == INTR_TYPE_FAULT || (type & INTR_MODE_RESTART) != 0;
  return cpu_of(emu).host_.interrupt(n, fault) ? 1 : 0;
}

Registers X86Cpu::registers() const {
  const auto& x = emu_->x86;
  Registers r;
  r.ax = x.R_AX, r.bx = x.R_BX, r.cx = x.R_CX, r.dx = x.R_DX;
  r.si = x.R_SI, r.di = x.R_DI, r.bp = x.R_BP, r.sp = x.R_SP;
  r.cs = x.R_CS, r.ds = x.R_DS, r.es = x.R_ES, r.ss = x.R_SS, r.ip = x.R_IP;
  r.flags = static_cast<uint16_t>(x.R_FLG);
  return r;
}

void X86Cpu::set_registers(const Registers& r) {
  auto& x = emu_->x86;
  x.R_AX = r.ax, x.R_BX = r.bx, x.R_CX = r.cx, x.R_DX = r.dx;
  x.R_SI = r.si, x.R_DI = r.di, x.R_BP = r.bp, x.R_SP = r.sp;
  // The upper halves stay as the program left them, as a real CPU keeps them.
  if (x.R_CS != r.cs) x86emu_set_seg_register(emu_, emu_->x86.R_CS_SEL, r.cs);
  if (x.R_DS != r.ds) x86emu_set_seg_register(emu_, emu_->x86.R_DS_SEL, r.ds);
  if (x.R_ES != r.es) x86emu_set_seg_register(emu_, emu_->x86.R_ES_SEL, r.es);
  if (x.R_SS != r.ss) x86emu_set_seg_register(emu_, emu_->x86.R_SS_SEL, r.ss);
  x.R_EIP = r.ip;
  // Bit 1 of FLAGS reads as 1 on an x86.
  x.R_FLG = (x.R_FLG & ~0xFFFFu) | r.flags | 0x0002;
}

uint16_t X86Cpu::instruction_cs() const { return emu_->x86.saved_cs; }
uint16_t X86Cpu::instruction_ip() const { return static_cast<uint16_t>(emu_->x86.saved_eip); }

X86Cpu::SliceEnd X86Cpu::run(uint64_t instructions) {
  stopped_ = false;
  // max_instr is a value of the running counter, not a length: after 5000 instructions a slice of
  // 1000 sets 6000.
  emu_->max_instr = emu_->x86.R_TSC + instructions;
  sigjmp_buf exit;
  const DivideFaultExit divide_faults(&exit);
  // The 1 saves the signal mask: SIGFPE is blocked inside its handler, and the jump must unblock
  // it, or the next divide fault would kill the process.
  if (sigsetjmp(exit, 1) != 0) {
    // The library was left inside the instruction: it starts the next one afresh.
    emu_->x86.mode = 0;
    emu_->x86.intr_type = 0;
    return SliceEnd::divide_fault;
  }
  const unsigned why = x86emu_run(emu_, X86EMU_RUN_MAX_INSTR);
  // The halted mark is cleared so that the next slice can go on from here.
  emu_->x86.mode &= ~static_cast<u32>(_MODE_HALTED);
  if (stopped_) return SliceEnd::stopped;
  if (why & X86EMU_RUN_MAX_INSTR) return SliceEnd::used_up;
  return SliceEnd::halted;  // HLT, or an instruction fetch the library refused
}

void X86Cpu::stop() {
  stopped_ = true;
  x86emu_stop(emu_);
}

uint64_t X86Cpu::instructions_run() const { return emu_->x86.R_TSC; }

void X86Cpu::push(uint16_t value) {
  auto& x = emu_->x86;
  // SP wraps within the segment: a push at SP 0 writes at FFFEh.
  x.R_SP = static_cast<uint16_t>(x.R_SP - 2);
  const uint32_t at = x.R_SS_BASE + x.R_SP;
  memory_.write8(at, static_cast<uint8_t>(value));
  memory_.write8(at + 1, static_cast<uint8_t>(value >> 8));
}

void X86Cpu::deliver(uint8_t n, uint16_t return_ip) {
  auto& x = emu_->x86;
  // FLAGS go on the stack before IF and TF are cleared, so the handler's IRET brings back the old
  // ones.
  push(static_cast<uint16_t>(x.R_FLG));
  push(x.R_CS);
  push(return_ip);
  x.R_FLG &= ~static_cast<u32>(F_IF | F_TF);
  // Each vector is four bytes, offset then segment: INT 24h has its IP at 90h and its CS at 92h.
  const uint32_t vector = uint32_t{n} * 4;
  const auto ip = static_cast<uint16_t>(memory_.read8(vector) | (memory_.read8(vector + 1) << 8));
  const auto cs = static_cast<uint16_t>(memory_.read8(vector + 2) | (memory_.read8(vector + 3) << 8));
  x86emu_set_seg_register(emu_, emu_->x86.R_CS_SEL, cs);
  x.R_EIP = ip;
}

X86Cpu::Kept::Kept(X86Cpu& cpu) : cpu_(cpu), state_(new unsigned char[sizeof(x86emu_regs_t)]) {
  // The library's whole register struct is copied, since Registers holds only 16-bit values and
  // would lose the upper halves.
  std::memcpy(state_.get(), &cpu.emu_->x86, sizeof(x86emu_regs_t));
  stopped_ = cpu.stopped_;
  cpu.emu_->x86.intr_type = 0;
  cpu.emu_->x86.mode = 0;
}

X86Cpu::Kept::~Kept() {
  // The instruction counter lives behind a pointer the copy shares: it keeps counting.
  std::memcpy(&cpu_.emu_->x86, state_.get(), sizeof(x86emu_regs_t));
  // A stop meant for the nested run does not carry over to the slice around it.
  cpu_.stopped_ = stopped_;
}

}  // namespace platform::pc
