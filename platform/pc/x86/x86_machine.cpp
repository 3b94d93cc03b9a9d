#include "platform/pc/x86/x86_machine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/pc/x86/fcb_name.h"
#include "platform/pc/x86/program_loader.h"

namespace platform::pc {
namespace {

// The PC's interrupt code lives in the ROM area, where programs cannot write: for
// each vector n a stub at F800:n*8 that hands interrupt n to the PC and returns with
// the flags it leaves (RETF 2), so that a program that hooks a vector and chains to
// the old one reaches the PC's service. The timer's stub also calls INT 1Ch and
// returns by IRET, as the BIOS's handler does. Calls into the program come back to the return stub.
constexpr uint16_t code_segment = 0xF800;
constexpr uint16_t return_offset = 0x0800;
constexpr uint16_t device_header_offset = 0x0810;
constexpr uint32_t code_linear = uint32_t{code_segment} << 4;
constexpr uint16_t stub_offset(uint8_t n) { return static_cast<uint16_t>(n * 8); }
constexpr uint32_t list_of_lists = 0x0710;  // 0070:0010, the first block's segment below it
constexpr int max_nested_calls = 4;
constexpr std::size_t max_running = 64;
// What a service of the PC's costs against an instruction budget, besides the bytes it
// moves: some (a mode set, a scroll) work on the whole screen.
constexpr uint64_t service_cost = 2048;

const char* fault_text(uint8_t n) {
  switch (n) {
    case 0x00: return "a divide error";
    case 0x06: return "an invalid instruction";
    case 0x0D: return "a general protection fault";
    default: return "a processor exception";
  }
}

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

}  // namespace

X86Machine::X86Machine(PcDos& dos, Video& video, Keyboard& keyboard, Machine& machine, uint16_t memory_kb)
    : dos_(dos),
      keyboard_(keyboard),
      machine_(machine),
      memory_(std::span<uint8_t>(dos.memory().bytes(), real_mode_memory_bytes)),
      bios_(memory_, video, keyboard, machine, static_cast<uint16_t>(std::min<uint16_t>(memory_kb, 640))),
      x86_memory_(memory_, bios_),
      files_(dos),
      services_(dos, memory_, keyboard, machine, files_, *this) {
  install_interrupt_code();
}

X86Machine::~X86Machine() = default;

void X86Machine::install_interrupt_code() {
  uint8_t* bytes = memory_.bytes().data();
  for (unsigned n = 0; n < 256; ++n) {
    uint8_t* stub = bytes + code_linear + stub_offset(static_cast<uint8_t>(n));
    const uint8_t serve[] = {0xCD, static_cast<uint8_t>(n), 0xCA, 0x02, 0x00};
    const uint8_t timer[] = {0xCD, 0x08, 0xCD, 0x1C, 0xCF};
    if (n == 8) std::memcpy(stub, timer, sizeof timer);
    else std::memcpy(stub, serve, sizeof serve);
    memory_.write16(n * 4, stub_offset(static_cast<uint8_t>(n)));
    memory_.write16(n * 4 + 2, code_segment);
  }
  const uint8_t back[] = {0xCD, 0xFF, 0xF4, 0xEB, 0xFC};
  std::memcpy(bytes + code_linear + return_offset, back, sizeof back);
  std::memset(bytes + code_linear + device_header_offset, 0, 18);
  memory_.write16(list_of_lists - 2, dos_.memory().first_header());
}

bool X86Machine::vector_is_ours(uint8_t n) const {
  return memory_.read16(uint32_t{n} * 4) == stub_offset(n) && memory_.read16(uint32_t{n} * 4 + 2) == code_segment;
}

void X86Machine::request_end() {
  if (running_.empty()) return;
  end_requested_ = true;
  // A program waiting for a key would only see Ctrl-F9 after the key: the wait ends
  // here, and the program with it (EndedInWait leaves through the CPU's run).
  if (running_.back()->waiting_for_key) throw EndedInWait{};
}

void X86Machine::charge(uint64_t work) {
  spent_ += work;
  if (budget_ && spent_ >= budget_) end_with(*running_.back(), termination::critical_error, "");
}

void X86Machine::end_with(Program& p, uint8_t type, const std::string& why) {
  if (p.ending) return;
  p.ending = true;
  p.ending_code = static_cast<uint16_t>(type << 8);
  if (!why.empty() && note) note(p.path + why);
}

void X86Machine::end_program(uint8_t code, uint8_t type) {
  Program& p = *running_.back();
  if (p.ending) return;
  p.ending = true;
  p.ending_code = static_cast<uint16_t>((type << 8) | code);
}

bool X86Machine::interrupt(uint8_t n, bool fault) {
  Program& p = *running_.back();
  X86Cpu& cpu = *p.cpu;
  const uint32_t at = RealModeMemory::linear(cpu.instruction_cs(), cpu.instruction_ip());
  if (fault) {
    exception(p, n);
    cpu.stop();
    return true;
  }
  if (at == code_linear + return_offset && n == 0xFF && p.nested_return) {
    *p.nested_return = true;
    cpu.stop();
    return true;
  }
  if (at != code_linear + stub_offset(n) && !vector_is_ours(n)) return false;  // the program's own handler
  service(n, p);
  return true;
}

// An exception n raised by the instruction at the CPU's instruction_cs():ip: the
// program's handler has it, or the program ends.
void X86Machine::exception(Program& p, uint8_t n) {
  X86Cpu& cpu = *p.cpu;
  if (vector_is_ours(n)) {
    end_with(p, termination::critical_error,
             " ended at " + hex4(cpu.instruction_cs()) + ":" + hex4(cpu.instruction_ip()) + ": " + fault_text(n) +
                 " it does not handle");
  } else {
    Registers r = cpu.registers();
    r.cs = cpu.instruction_cs();  // the 286's frame: the faulting instruction again
    cpu.set_registers(r);
    cpu.deliver(n, cpu.instruction_ip());
  }
}

void X86Machine::service(uint8_t n, Program& p) {
  if (budget_) charge(service_cost);
  Registers r = p.cpu->registers();
  switch (n) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
      if (n == 0x00 || n == 0x06)
        end_with(p, termination::critical_error,
                 " ended at " + hex4(r.cs) + ":" + hex4(r.ip) + ": " + fault_text(n) + " it does not handle");
      break;
    case 0x20: case 0x22: end_program(0, termination::normal); break;
    case 0x21: services_.int21(r); break;
    case 0x23: end_program(0, termination::ctrl_c); break;  // the system's Ctrl-C handler
    case 0x24: r.set_al(3); break;                          // the system's critical-error handler: fail
    case 0x25: case 0x26:                                   // no sector is read or written past DOS
      r.ax = 0x0208;
      r.set_flag(Registers::carry, true);
      break;
    case 0x27:
      try {
        dos_.memory().resize(p.psp, static_cast<uint16_t>(std::max<uint32_t>((uint32_t{r.dx} + 15) / 16, 0x10)));
      } catch (const DosError&) {
      }
      end_program(0, termination::resident);
      break;
    case 0x29: {
      const char c = static_cast<char>(r.al());
      dos_.write_stdout(std::string_view(&c, 1));
      break;
    }
    default:
      if (n == 0x08 || n == 0x09 || (n >= 0x10 && n <= 0x1C) || n == 0x2F || n == 0x33 || n == 0x67) {
        p.waiting_for_key = n == 0x16;
        struct Waited {
          bool& waiting;
          ~Waited() { waiting = false; }
        } waited{p.waiting_for_key};
        const Bios::Outcome outcome = bios_.interrupt(n, r);
        if (outcome == Bios::Outcome::end_program) {
          end_with(p, termination::critical_error, " " + bios_.ending_note());
        } else if (outcome == Bios::Outcome::not_mine) {
          if (n == 0x13 || n == 0x15) {  // no disk below DOS, no system services
            r.set_ah(n == 0x13 ? 0x01 : 0x86);
            r.set_flag(Registers::carry, true);
          } else if (n == 0x14 || n == 0x17) {
            r.set_ah(0x80);  // no serial port, no printer: a time-out
          }
        }
      }
      break;
  }
  p.cpu->set_registers(r);
  if (p.ending) p.cpu->stop();
}

void X86Machine::hardware_interrupts(Program& p) {
  if (bios_.timer_ticks_due() > 0) p.pending_timer = true;
  if (bios_.key_arrived()) p.pending_key = true;
  const Registers r = p.cpu->registers();
  if (!(r.flags & Registers::interrupts)) return;
  if (p.pending_timer) {
    p.pending_timer = false;
    if (!vector_is_ours(0x08) || !vector_is_ours(0x1C)) p.cpu->deliver(0x08, r.ip);
  } else if (p.pending_key) {
    p.pending_key = false;
    if (!vector_is_ours(0x09)) p.cpu->deliver(0x09, r.ip);
  }
}

void X86Machine::run_slices(Program& p, const bool* until) {
  for (;;) {
    if (p.ending || (until && *until)) return;
    hardware_interrupts(p);
    const uint64_t before = p.cpu->instructions_run();
    const X86Cpu::SliceEnd end = p.cpu->run(x86_slice_instructions);
    spent_ += end == X86Cpu::SliceEnd::halted ? x86_slice_instructions : p.cpu->instructions_run() - before;
    if (budget_ && spent_ >= budget_) end_with(p, termination::critical_error, "");
    if (end == X86Cpu::SliceEnd::divide_fault) exception(p, 0x00);
    if (p.ending || (until && *until)) return;
    if (end == X86Cpu::SliceEnd::halted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (between_slices) between_slices();
    if (end_requested_ && running_.back() == &p) {
      end_requested_ = false;
      end_with(p, termination::critical_error, " was ended by Ctrl-F9");
    }
  }
}

Registers X86Machine::call_program(Program& p, uint8_t vector, const Registers& in) {
  if (p.nested_depth >= max_nested_calls) {
    Registers out = in;
    out.set_al(3);
    return out;
  }
  const X86Cpu::Kept kept(*p.cpu);
  Registers r = in;
  r.cs = code_segment;
  r.ip = return_offset;
  p.cpu->set_registers(r);
  p.cpu->deliver(vector, return_offset);
  bool back = false;
  bool* const outer = p.nested_return;
  p.nested_return = &back;
  ++p.nested_depth;
  run_slices(p, &back);
  --p.nested_depth;
  p.nested_return = outer;
  return p.cpu->registers();
}

bool X86Machine::check_break() {
  if (!machine_.break_pending()) return false;
  return check_break_now();
}

bool X86Machine::check_break_now() {
  machine_.clear_break_pending();
  Program& p = *running_.back();
  dos_.write_stdout("^C\r\n");
  if (vector_is_ours(0x23)) {
    end_program(0, termination::ctrl_c);
    return true;
  }
  const Registers in = p.cpu->registers();
  const Registers out = call_program(p, 0x23, in);
  if (p.ending) return true;
  // A handler that returns by RETF leaves the flags on the stack: with carry set it
  // asks for the program's end.
  if (out.sp == static_cast<uint16_t>(in.sp - 2) && (out.flags & Registers::carry)) {
    end_program(0, termination::ctrl_c);
    return true;
  }
  return false;
}

CriticalAnswer X86Machine::critical(const CriticalErrorInfo& info) {
  Program& p = *running_.back();
  if (vector_is_ours(0x24)) return p.outer_critical ? p.outer_critical(info) : CriticalAnswer::fail;
  Registers in = p.cpu->registers();
  // AH tells the handler which answers the call takes, as DOS 3 and later do: retry and
  // fail (bits 4 and 3); ignore is not offered, since the PC's DOS fails such a call.
  constexpr uint8_t retry_and_fail_allowed = 0x18;
  in.ax = static_cast<uint16_t>(((info.ah | retry_and_fail_allowed) << 8) | info.al);
  in.di = info.di;
  in.bp = code_segment;
  in.si = device_header_offset;
  const Registers out = call_program(p, 0x24, in);
  if (p.ending) return CriticalAnswer::fail;
  switch (out.al()) {
    case 0: return CriticalAnswer::ignore;
    case 1: return CriticalAnswer::retry;
    case 2:
      end_program(0, termination::critical_error);
      return CriticalAnswer::fail;
    default: return CriticalAnswer::fail;
  }
}

std::vector<uint8_t> X86Machine::child_environment(const std::string&) const {
  if (running_.empty()) return dos_.environment_block();
  const uint16_t segment =
      child_environment_ ? child_environment_ : memory_.read16(RealModeMemory::linear(running_.back()->psp, psp::environment));
  std::vector<uint8_t> block;
  const uint32_t at = RealModeMemory::linear(segment, 0);
  for (uint32_t i = 0; i < 0x8000; ++i) {
    const uint8_t c = memory_.read8(at + i);
    block.push_back(c);
    if (c == 0 && (block.size() == 1 || block[block.size() - 2] == 0)) break;
  }
  return block;
}

uint16_t X86Machine::run(const std::vector<uint8_t>& image, const std::string& dos_path, const std::string& tail) {
  if (running_.size() >= max_running) throw DosError(dos_code::not_enough_memory);
  const bool top = running_.empty();
  std::vector<uint8_t> vectors_kept;
  if (top) {
    spent_ = 0;
    install_interrupt_code();
    bios_.reset();
    memory_.set_a20(false);
    vectors_kept.assign(memory_.bytes().begin(), memory_.bytes().begin() + 0x400);
  }
  const DosMemory::Chain chain_kept = dos_.memory().keep_chain();
  const LoadedProgram loaded =
      load_program(dos_.memory(), image, dos_path, tail, child_environment(dos_path), dos_.current_psp());
  Program p;
  p.path = dos_path;
  p.psp = loaded.psp;
  p.dta = RealModeMemory::linear(loaded.psp, psp::tail);
  p.handles.fill(FileTable::unused);
  if (top) {
    const uint8_t standard[5] = {FileTable::console, FileTable::console, FileTable::console, FileTable::nul,
                                 FileTable::nul};
    std::copy(std::begin(standard), std::end(standard), p.handles.begin());
  } else {
    for (std::size_t h = 0; h < p.handles.size(); ++h)
      if (files_.inherited(running_.back()->handles[h])) p.handles[h] = running_.back()->handles[h];
  }
  for (uint8_t e : p.handles) files_.add_ref(e);
  // Standard input and output that COMMAND.COM sent to files are the first program's
  // handles 0 and 1; its standard error stays the screen.
  if (top) {
    const int sent[2] = {dos_.standard_input(), dos_.standard_output()};
    for (std::size_t h = 0; h < 2; ++h) {
      if (sent[h] < 0) continue;
      files_.release(p.handles[h]);
      p.handles[h] = files_.add_file(dos_.duplicate(sent[h]), true);
    }
  }
  for (std::size_t h = 0; h < p.handles.size(); ++h)
    memory_.write8(RealModeMemory::linear(p.psp, static_cast<uint16_t>(psp::handles + h)), p.handles[h]);
  p.cpu = std::make_unique<X86Cpu>(x86_memory_, *this);
  // The two FCBs from the arguments, as the shell's parse leaves them; AL and AH say
  // whether their drives are there.
  auto drive_exists = [this](uint8_t d) { return dos_knows_drive(dos_, d); };
  uint8_t* psp_bytes = memory_.bytes().data() + RealModeMemory::linear(loaded.psp, 0);
  fill_psp_fcbs(psp_bytes, tail, drive_exists);
  Registers start = loaded.start;
  start.ax = static_cast<uint16_t>((drive_exists(psp_bytes[0x6C]) ? 0 : 0xFF00) | (drive_exists(psp_bytes[0x5C]) ? 0 : 0xFF));
  p.cpu->set_registers(start);

  const uint16_t parent_psp = dos_.current_psp();
  const BreakMode break_mode = machine_.break_mode();
  dos_.set_current_psp(p.psp);
  machine_.set_break_mode(BreakMode::polled);
  p.outer_critical = machine_.set_critical_handler([this](const CriticalErrorInfo& info) { return critical(info); });
  running_.push_back(&p);
  end_requested_ = false;
  // However the program ends (an exception of the PC's own included), DOS takes back
  // what it had: its files, its memory, the vectors its PSP kept, the parent's state.
  struct Ending {
    X86Machine& m;
    Program& p;
    uint16_t parent_psp;
    BreakMode mode;
    const DosMemory::Chain& chain;
    const std::vector<uint8_t>& vectors;
    ~Ending() {
      m.running_.pop_back();
      for (uint8_t& e : p.handles) {
        try {
          m.files_.release(e);
        } catch (const DosError&) {
        }
        e = FileTable::unused;
      }
      uint8_t* bytes = m.memory_.bytes().data();
      std::memcpy(bytes + 0x22 * 4, bytes + (uint32_t{p.psp} << 4) + psp::terminate_vector, 12);
      if ((p.ending_code >> 8) != termination::resident || !vectors.empty()) m.dos_.memory().restore_chain(chain);
      if (!vectors.empty()) std::memcpy(bytes, vectors.data(), vectors.size());
      m.machine_.set_critical_handler(p.outer_critical);
      m.machine_.set_break_mode(mode);
      m.machine_.clear_break_pending();
      m.dos_.set_current_psp(parent_psp);
      if (m.running_.empty()) m.services_.programs_done();
    }
  } ending{*this, p, parent_psp, break_mode, chain_kept, vectors_kept};
  try {
    run_slices(p, nullptr);
  } catch (const EndedInWait&) {
    end_requested_ = false;
    end_with(p, termination::critical_error, " was ended by Ctrl-F9");
  }
  return p.ending_code;
}

}  // namespace platform::pc
