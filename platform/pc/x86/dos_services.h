#pragma once
// INT 21h of x86 programs onto the PC's DOS: the registers of a call become a call of
// platform::Dos, its answer or its DosError goes back into the registers. Handles go
// through each program's table in its PSP, finds keep their state by a number in the
// DTA, and memory is the PC's chain of blocks. A function DOS does not know returns as
// DOS returns it (AL=0), never ending the program.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/bios/real_mode.h"
#include "platform/pc/dos/pc_dos.h"
#include "platform/pc/x86/fcb_files.h"
#include "platform/pc/x86/file_table.h"

namespace platform::pc {

// What the DOS services ask of the machine that runs the programs.
class ProgramControl {
 public:
  virtual ~ProgramControl() = default;
  virtual uint16_t psp() const = 0;
  // The running program's handles: system table entries, FileTable::unused where free.
  // The table is the PC's own, so that nothing a program writes over its PSP can
  // close another program's file.
  virtual std::array<uint8_t, 20>& handles() = 0;
  virtual uint32_t dta() const = 0;
  virtual void set_dta(uint32_t linear) = 0;
  // The running program ends after the call (functions 00h, 31h, 4Ch, INT 20h).
  virtual void end_program(uint8_t code, uint8_t type) = 0;
  // A Ctrl-C or Ctrl-Break waiting: the program's INT 23h runs; true when it ends the program.
  virtual bool check_break() = 0;
  // The same for a Ctrl-C typed as a key, with no break waiting.
  virtual bool check_break_now() = 0;
  // What a call cost besides its instructions (bytes moved), toward the budget.
  virtual void charge(uint64_t work) = 0;
  // Around a wait for a key: Ctrl-F9 then ends the program at once.
  virtual void set_waiting_for_key(bool waiting) = 0;
  // The environment the next exec gives its x86 child (0: a copy of the caller's).
  virtual void set_child_environment(uint16_t segment) = 0;
};

class DosServices {
 public:
  DosServices(PcDos& dos, RealModeMemory& memory, Keyboard& keyboard, Machine& machine, FileTable& files,
              ProgramControl& control);

  void int21(Registers& r);
  // The last program has ended: what its FCBs left open is closed.
  void programs_done() { fcbs_.close_all(); }


 private:
  std::string asciiz(uint16_t segment, uint16_t offset, std::size_t max = 128) const;
  void put_asciiz(uint32_t at, const std::string& text, std::size_t max);
  uint8_t entry_of(uint16_t handle);  // the system table entry of a handle, or FileTable::unused
  int file_handle(uint16_t handle);  // the DOS handle behind a program's handle; 06h when none
  uint16_t new_handle(uint8_t entry);  // a free slot of the program's table for entry; 04h when full
  uint16_t open_named(const std::string& path, OpenMode mode, bool create, uint8_t attr, bool only_new);
  void read_handle(Registers& r);
  void write_handle(Registers& r);
  void find(Registers& r, bool first);
  void exec(Registers& r);
  void load_overlay(Registers& r);
  void parse_name(Registers& r);
  void ioctl(Registers& r);
  uint16_t ioctl_info(int dos_handle);
  void character_io(Registers& r);
  void buffered_input(uint32_t at);
  uint8_t read_key_char(bool echo, bool check_break);
  void echo(uint8_t ch);
  void fail(Registers& r, uint16_t code);
  std::string console_line_;
  std::optional<uint8_t> pending_scan_;  // of an extended key whose 0 DOS input has given  // what a read of the console has left of its line

  PcDos& dos_;
  RealModeMemory& memory_;
  Keyboard& keyboard_;
  Machine& machine_;
  FileTable& files_;
  ProgramControl& control_;
  uint16_t last_error_ = 0;
  bool break_checking_ = false;
  uint32_t next_find_ = 1;
  std::map<uint32_t, FindState> finds_;  // by the number a DTA holds; the oldest go first
  FcbFiles fcbs_;
};

}  // namespace platform::pc
