/*
 * Answers a program's INT 21h calls: int21 picks the function by AH, takes arguments from
 * registers and real-mode memory, has the PC's DOS do the work and puts the results back. A
 * program's handle is an index into its own table, whose entry names a shared FileTable slot,
 * which in turn leads to a handle of the PC's DOS. What one call must leave for a later one lives
 * in members: the second half of an extended key, the rest of a typed console line, the open
 * searches and the last error. Helpers report failure by throwing DosError, and int21 turns that
 * into carry and an error code. Console input can also end the program on a break, so its callers
 * must stop when told so.
 */
#include "platform/pc/x86/dos_services.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"
#include "platform/pc/x86/fcb_name.h"
#include "platform/pc/x86/program_loader.h"

namespace platform::pc {
namespace {

constexpr uint16_t invalid_function = 0x01;
// A search past this number pushes the first one out of finds_, and its next 4Fh is answered with
// no_more_files. Programs rarely close a search, so without a limit the table would only grow.
constexpr std::size_t kept_finds = 64;
constexpr uint8_t find_mark = 0xA5;  // in a DTA a find of ours has filled

uint32_t linear(uint16_t segment, uint16_t offset) { return RealModeMemory::linear(segment, offset); }

}  // namespace

DosServices::DosServices(PcDos& dos, RealModeMemory& memory, Keyboard& keyboard, Machine& machine, FileTable& files,
                         ProgramControl& control)
    : dos_(dos), memory_(memory), keyboard_(keyboard), machine_(machine), files_(files), control_(control),
      fcbs_(dos, memory) {}

// The offset wraps within the segment as on the real machine: from offset FFFFh the second byte is
// read at offset 0, not in the next segment. Text without a zero byte is cut after max characters,
// with no error.
std::string DosServices::asciiz(uint16_t segment, uint16_t offset, std::size_t max) const {
  std::string s;
  for (std::size_t i = 0; i < max; ++i) {
    const uint8_t c = memory_.read8(linear(segment, static_cast<uint16_t>(offset + i)));
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

// max counts the closing zero, so it must be at least 1: with 13, a name of up to 12 characters
// ("FILENAME.EXT") fits whole and a longer one is cut. The zero is written in either case.
void DosServices::put_asciiz(uint32_t at, const std::string& text, std::size_t max) {
  const std::size_t n = std::min(text.size(), max - 1);
  for (std::size_t i = 0; i < n; ++i) memory_.write8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
  memory_.write8(at + static_cast<uint32_t>(n), 0);
}

// last_error_ outlives the call, because a program asks for it later through 59h. A call that
// succeeds does not clear it.
void DosServices::fail(Registers& r, uint16_t code) {
  last_error_ = code;
  r.ax = code;
  r.set_flag(Registers::carry, true);
}

// A handle beyond the table reads as an unused slot, so callers need no range check of their own
// before testing the entry.
uint8_t DosServices::entry_of(uint16_t handle) {
  const auto& table = control_.handles();
  return handle < table.size() ? table[handle] : FileTable::unused;
}

// For the calls that make sense on files only (stamps, commit): a device's handle is refused here
// just like a closed one.
int DosServices::file_handle(uint16_t handle) {
  const uint8_t entry = entry_of(handle);
  if (!files_.is_file(entry)) throw DosError(dos_code::invalid_handle);
  return files_.dos_handle(entry);
}

// Takes over one reference to entry that the caller has already counted. The lowest free slot is
// used, which programs rely on for redirection: after closing handle 1, the next open or duplicate
// gets 1.
uint16_t DosServices::new_handle(uint8_t entry) {
  auto& table = control_.handles();
  for (std::size_t h = 0; h < table.size(); ++h) {
    if (!files_.valid(table[h])) {
      table[h] = entry;
      return static_cast<uint16_t>(h);
    }
  }
  // With no slot free the reference is given back here, so callers have nothing to undo when this
  // throws.
  files_.release(entry);
  throw DosError(dos_code::too_many_open_files);
}

// Device names are settled before any path reaches the volumes, so creating CON or NUL makes no
// file. Device entries are shared by all handles on them, hence the extra reference instead of a
// new entry.
uint16_t DosServices::open_named(const std::string& path, OpenMode mode, bool create, uint8_t attr, bool only_new) {
  const DosDevice device = dos_device_of(path);
  if (device != DosDevice::none) {
    const uint8_t entry = device == DosDevice::console ? FileTable::console : FileTable::nul;
    files_.add_ref(entry);
    return new_handle(entry);
  }
  // Creating passes on the attribute but neither access nor sharing; of mode, only inherit then
  // counts. only_new has no effect unless create is set.
  const int h = !create ? dos_.open(path, mode) : only_new ? dos_.create_new(path, attr) : dos_.create(path, attr);
  return new_handle(files_.add_file(h, mode.inherit));
}

// A key for DOS input. Where DOS checks for Ctrl-C, a Ctrl-Break waiting (or typed
// during the wait: its 0000h key is taken with it) runs the program's INT 23h first; 0
// is given back when that ends the program.
uint8_t DosServices::read_key_char(bool echo_it, bool check_break) {
  // The loop comes round again when a break key was swallowed and the program goes on, so the
  // caller still gets a real key.
  for (;;) {
    if (check_break && control_.check_break()) return 0;
    // An extended key takes two calls: F1 gives 0, then its scan code 3Bh. After a returned 0,
    // callers tell the cases apart by pending_scan_: set means an extended key, empty means the
    // break ended the program.
    if (pending_scan_) {
      const uint8_t scan = *pending_scan_;
      pending_scan_.reset();
      return scan;
    }
    control_.set_waiting_for_key(true);
    // A guard object clears the waiting flag on every way out of this round: return, continue or
    // an exception from wait_key.
    struct Waited {
      ProgramControl& control;
      ~Waited() { control.set_waiting_for_key(false); }
    } waited{control_};
    const Key k = keyboard_.wait_key();
    // Ctrl-Break's own 0000h, or a Ctrl-C key: the break, which the check above runs.
    if (check_break && ((k.ch == 0 && k.scan == 0) || k.ch == 0x03)) {
      // A plain Ctrl-C has left no pending break for the check at the loop's head to find, so it
      // is run here. With one pending, going round again runs it once, not twice.
      if (k.ch == 0x03 && !machine_.break_pending()) {
        if (control_.check_break_now()) return 0;
      }
      continue;
    }
    if (k.ch == 0) pending_scan_ = k.scan;  // an extended key: 0 now, its scan code next
    if (echo_it && k.ch != 0) echo(k.ch);
    return k.ch;
  }
}

void DosServices::echo(uint8_t ch) {
  const char c = static_cast<char>(ch);
  dos_.write_stdout(std::string_view(&c, 1));
}

// The buffer holds its size in byte 0, the count typed in byte 1 and the text from byte 2. Nothing
// is written to it until Enter, so a break leaves it as it was.
void DosServices::buffered_input(uint32_t at) {
  const uint8_t max = memory_.read8(at);
  if (max == 0) return;
  std::string line;
  for (;;) {
    // Read without echo, since a character is shown only once it is known to fit.
    const uint8_t ch = read_key_char(false, true);
    if (ch == 0) {
      if (!pending_scan_) return;  // the program ends (Ctrl-C)
      pending_scan_.reset();       // an extended key's scan code: no character
      continue;
    }
    if (ch == '\r') break;
    if (ch == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        dos_.write_stdout("\b \b");
      }
      continue;
    }
    // The size includes the closing carriage return: a buffer of 10 takes 9 characters, and the
    // tenth only beeps. Backspace and Enter are handled above, so they still work when the line is
    // full.
    if (line.size() + 1 >= max) {
      machine_.beep();
      continue;
    }
    line += static_cast<char>(ch);
    echo(ch);
  }
  echo('\r');
  // The count leaves out the carriage return that is stored after the text: "DIR" gives a count of
  // 3 and four bytes.
  memory_.write8(at + 1, static_cast<uint8_t>(line.size()));
  for (std::size_t i = 0; i < line.size(); ++i) memory_.write8(at + 2 + static_cast<uint32_t>(i), static_cast<uint8_t>(line[i]));
  memory_.write8(at + 2 + static_cast<uint32_t>(line.size()), '\r');
}

void DosServices::character_io(Registers& r) {
  switch (r.ah()) {
    case 0x01: r.set_al(read_key_char(true, true)); break;
    case 0x02:
      if (control_.check_break()) return;
      echo(static_cast<uint8_t>(r.dx));
      break;
    case 0x03: r.set_al(0); break;          // no serial port: nothing comes in
    case 0x04: case 0x05: break;            // nothing to send to
    case 0x06:
      // DL=FFh asks for a key without waiting: the zero flag says none is there. A held scan code
      // counts as ready, or the second half of an extended key would be missed. Any other DL is a
      // character to write.
      if ((r.dx & 0xFF) == 0xFF) {
        const bool ready = pending_scan_ || keyboard_.peek_key();
        r.set_flag(Registers::zero, !ready);
        r.set_al(ready ? read_key_char(false, false) : 0);
      } else {
        echo(static_cast<uint8_t>(r.dx));
      }
      break;
    // 07h passes Ctrl-C on as an ordinary character, while 08h runs the break check; neither
    // echoes.
    case 0x07: r.set_al(read_key_char(false, false)); break;
    case 0x08: r.set_al(read_key_char(false, true)); break;
    case 0x09: {
      if (control_.check_break()) return;
      std::string text;
      // The text ends at a dollar sign, not at a zero byte. The count stops after one full turn of
      // the segment, so text lacking the sign cannot loop forever.
      for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t c = memory_.read8(linear(r.ds, static_cast<uint16_t>(r.dx + i)));
        if (c == '$') break;
        text += static_cast<char>(c);
      }
      control_.charge(text.size());
      dos_.write_stdout(text);
      r.set_al('$');
      break;
    }
    case 0x0A: buffered_input(linear(r.ds, r.dx)); break;
    case 0x0B:
      if (control_.check_break()) return;
      r.set_al(keyboard_.peek_key() ? 0xFF : 0x00);
      break;
    case 0x0C: {
      while (keyboard_.peek_key()) keyboard_.wait_key();
      const uint8_t then = r.al();
      if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
        // The input function named in AL is run by calling this method again with AH changed. 0Ch
        // is not among those accepted, so it goes one level deep, and AH is put back afterwards.
        r.set_ah(then);
        character_io(r);
        r.set_ah(0x0C);
      } else {
        r.set_al(0);
      }
      break;
    }
  }
}

// AX gets the number of bytes delivered, which may be fewer than CX. NUL gives 0 at once, which a
// program takes as the end of the file.
void DosServices::read_handle(Registers& r) {
  control_.charge(r.cx);
  const uint8_t entry = entry_of(r.bx);
  if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
  const uint32_t at = linear(r.ds, r.dx);
  if (entry == FileTable::nul) {
    r.ax = 0;
    return;
  }
  if (entry == FileTable::console) {
    // The console gives a line at a time, as DOS's cooked input does.
    if (console_line_.empty()) {
      std::string line;
      for (;;) {
        const uint8_t ch = read_key_char(false, true);
        if (ch == 0) {
          if (!pending_scan_) return;
          pending_scan_.reset();
          continue;
        }
        if (ch == '\r') break;
        if (ch == 0x08) {
          if (!line.empty()) {
            line.pop_back();
            dos_.write_console("\b \b");
          }
          continue;
        }
        // Ctrl-Z ends the line without Enter and stays in it, so the program can see the
        // end-of-file character.
        if (ch == 0x1A) {
          line += static_cast<char>(ch);
          break;
        }
        // With carriage return and line feed the line is at most 128 bytes. Further characters are
        // dropped silently.
        if (line.size() < 126) {
          line += static_cast<char>(ch);
          dos_.write_console(std::string_view(&line.back(), 1));
        }
      }
      dos_.write_console("\r\n");
      console_line_ = line + "\r\n";
    }
    const std::size_t n = std::min<std::size_t>(console_line_.size(), r.cx);
    for (std::size_t i = 0; i < n; ++i) memory_.write8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(console_line_[i]));
    console_line_.erase(0, n);
    r.ax = static_cast<uint16_t>(n);
    return;
  }
  std::vector<uint8_t> buffer(r.cx);
  const std::size_t n = dos_.read(files_.dos_handle(entry), buffer);
  for (std::size_t i = 0; i < n; ++i) memory_.write8(linear(r.ds, static_cast<uint16_t>(r.dx + i)), buffer[i]);
  r.ax = static_cast<uint16_t>(n);
}

void DosServices::write_handle(Registers& r) {
  control_.charge(r.cx);
  const uint8_t entry = entry_of(r.bx);
  if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
  std::vector<uint8_t> data(r.cx);
  // The bytes are copied out of the program's memory one at a time because the offset may wrap at
  // the segment's end.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = memory_.read8(linear(r.ds, static_cast<uint16_t>(r.dx + i)));
  if (entry == FileTable::nul) {
    r.ax = r.cx;
    return;
  }
  if (entry == FileTable::console) {
    if (control_.check_break()) return;
    dos_.write_console(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    r.ax = r.cx;
    return;
  }
  // A count of 0 is not cut short here: it still reaches the file's write, with empty data.
  r.ax = static_cast<uint16_t>(dos_.write(files_.dos_handle(entry), data));
}

// The DTA of a find: the drive, our mark and the search's number, the attribute mask;
// then the entry as DOS gives it: attribute, time, date, size and name.
void DosServices::find(Registers& r, bool first) {
  const uint32_t dta = control_.dta();
  uint32_t id = 0;
  FindEntry e;
  // The search itself stays in finds_, and the DTA carries only its number, so a program may move
  // its DTA or keep several searches going. A find_first that throws leaves the DTA untouched.
  if (first) {
    const std::string pattern = asciiz(r.ds, r.dx);
    FindState state;
    e = dos_.find_first(pattern, static_cast<uint8_t>(r.cx), state);
    id = next_find_++;
    // Number 0 is skipped when the counter wraps.
    if (next_find_ == 0) next_find_ = 1;
    finds_[id] = std::move(state);
    while (finds_.size() > kept_finds) finds_.erase(finds_.begin());
    memory_.write8(dta, static_cast<uint8_t>(dos_.current_drive() + 1));
    memory_.write8(dta + 1, find_mark);
    // The number is stored low byte first in bytes 2 to 5, and 4Fh puts it together the same way.
    for (int i = 0; i < 4; ++i) memory_.write8(dta + 2 + static_cast<uint32_t>(i), static_cast<uint8_t>(id >> (8 * i)));
    memory_.write8(dta + 12, static_cast<uint8_t>(r.cx));
  } else {
    // A DTA without the mark was never filled by 4Eh, so there is no search to go on with.
    if (memory_.read8(dta + 1) != find_mark) throw DosError(dos_code::no_more_files);
    for (int i = 0; i < 4; ++i) id |= uint32_t{memory_.read8(dta + 2 + static_cast<uint32_t>(i))} << (8 * i);
    const auto it = finds_.find(id);
    if (it == finds_.end()) throw DosError(dos_code::no_more_files);
    e = dos_.find_next(it->second);
  }
  memory_.write8(dta + 0x15, e.attr);
  memory_.write16(dta + 0x16, e.stamp.time);
  memory_.write16(dta + 0x18, e.stamp.date);
  memory_.write16(dta + 0x1A, static_cast<uint16_t>(e.size));
  memory_.write16(dta + 0x1C, static_cast<uint16_t>(e.size >> 16));
  // Eight characters, a dot, three more and the closing zero make 13 bytes.
  put_asciiz(dta + 0x1E, e.name, 13);
  r.ax = 0;
}

void DosServices::exec(Registers& r) {
  if (r.al() == 0x03) {
    load_overlay(r);
    return;
  }
  if (r.al() != 0x00) throw DosError(invalid_function);
  const std::string program = asciiz(r.ds, r.dx);
  const uint32_t block = linear(r.es, r.bx);
  // The block's first word is the child's environment segment, the next two are offset and segment
  // of the command tail. The FCB pointers behind them are not read.
  const uint16_t env = memory_.read16(block);
  const uint32_t tail_at = linear(memory_.read16(block + 4), memory_.read16(block + 2));
  // The tail is a length byte and its text. It is held to 126 because length, text and carriage
  // return must fit the 128 bytes a PSP has for them; a carriage return inside ends it sooner.
  const uint8_t length = std::min<uint8_t>(memory_.read8(tail_at), 126);
  std::string tail;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = memory_.read8(tail_at + 1 + i);
    if (c == '\r') break;
    tail += static_cast<char>(c);
  }
  // dos_.exec takes only program and tail, so the environment has to be set beforehand.
  control_.set_child_environment(env);
  dos_.exec(program, tail);
  control_.set_child_environment(0);
  r.ax = 0;
}

// 4B03h: the file at DS:DX into memory at the segment of the block at ES:BX, its
// relocations moved by the factor after it.
void DosServices::load_overlay(Registers& r) {
  const std::string path = asciiz(r.ds, r.dx);
  const uint32_t block = linear(r.es, r.bx);
  const uint16_t segment = memory_.read16(block), factor = memory_.read16(block + 2);
  // This handle belongs to the PC's DOS and is not in the program's table, so nothing else would
  // close it: both ways out below must.
  const int h = dos_.open(path, OpenMode{Access::read});
  std::vector<uint8_t> image;
  try {
    const uint32_t size = dos_.seek(h, 0, SeekFrom::end);
    // Checked before the buffer is made, so a file larger than the whole memory costs no
    // allocation.
    if (size > memory_.bytes().size()) throw DosError(dos_code::not_enough_memory);
    dos_.seek(h, 0, SeekFrom::start);
    image.resize(size);
    // The image shrinks to what was really read, so no padding is loaded as code.
    image.resize(dos_.read(h, image));
  } catch (...) {
    dos_.close(h);
    throw;
  }
  dos_.close(h);
  control_.charge(image.size());
  // The qualified name is needed: inside this method the plain one means the member itself.
  platform::pc::load_overlay(memory_.bytes(), image, segment, factor);
  r.ax = 0;
}

// 29h: the name at DS:SI into the FCB at ES:DI; SI moves past what was taken.
void DosServices::parse_name(Registers& r) {
  std::string text;
  for (uint16_t i = 0; i < 128; ++i) {
    const uint8_t c = memory_.read8(linear(r.ds, static_cast<uint16_t>(r.si + i)));
    if (c == 0 || c == '\r') break;
    text += static_cast<char>(c);
  }
  const FcbName parsed = parse_fcb_name(text, r.al(), [this](uint8_t d) { return dos_knows_drive(dos_, d); });
  // One drive byte, eight of name and three of extension. They are read first so that whatever
  // write_fcb_name leaves alone goes back unchanged.
  uint8_t fcb[12];
  for (uint16_t i = 0; i < 12; ++i) fcb[i] = memory_.read8(linear(r.es, static_cast<uint16_t>(r.di + i)));
  write_fcb_name(fcb, parsed);
  for (uint16_t i = 0; i < 12; ++i) memory_.write8(linear(r.es, static_cast<uint16_t>(r.di + i)), fcb[i]);
  r.si = static_cast<uint16_t>(r.si + parsed.consumed);
  r.set_al(parsed.result);
}

// A handle of the PC's DOS: a device opened through it (COPY's CON), or a file and its drive.
uint16_t DosServices::ioctl_info(int dos_handle) {
  switch (dos_.device_of_handle(dos_handle)) {
    case DosDevice::console: return 0x80D3;
    case DosDevice::nul: return 0x8084;
    case DosDevice::none: break;
  }
  return dos_.drive_of_handle(dos_handle);
}

void DosServices::ioctl(Registers& r) {
  switch (r.al()) {
    case 0x00: {
      const uint8_t entry = entry_of(r.bx);
      if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
      // Devices: bit 7, with standard input and output for the console; files: the drive.
      r.dx = entry == FileTable::console ? 0x80D3 : entry == FileTable::nul ? 0x8084 : ioctl_info(files_.dos_handle(entry));
      r.ax = r.dx;
      return;
    }
    // Setting device information is accepted and has no effect.
    case 0x01: return;
    case 0x06: {
      const uint8_t entry = entry_of(r.bx);
      if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
      // Files and NUL are always reported ready; the console only when a key is waiting.
      r.set_al(entry != FileTable::console || keyboard_.peek_key() ? 0xFF : 0x00);
      return;
    }
    case 0x07: r.set_al(0xFF); return;
    case 0x08: {
      // BL counts from 1 for A:, with 0 for the current drive, while drive numbers inside count
      // from 0: BL=3 is drive 2, C:.
      const auto unit = static_cast<uint8_t>(r.bx);
      const uint8_t drive = unit == 0 ? dos_.current_drive() : static_cast<uint8_t>(unit - 1);
      r.ax = drive < 2 ? 0 : 1;  // A: and B: hold removable media
      return;
    }
    case 0x09: r.dx = 0; return;
    case 0x0A: r.dx = 0; return;
    case 0x0E: r.set_al(0); return;
    default: throw DosError(invalid_function);
  }
}

void DosServices::int21(Registers& r) {
  const uint8_t f = r.ah();
  // Carry starts clear and only an error sets it, so the branches below need not touch it on
  // success.
  r.set_flag(Registers::carry, false);
  // These older calls leave before the try block, with the DTA passed along; what they answer does
  // not go through fail.
  if (FcbFiles::is_fcb_function(f)) {
    fcbs_.call(r, control_.dta());
    return;
  }
  try {
    switch (f) {
      case 0x00: control_.end_program(0, termination::normal); return;
      case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08:
      case 0x09: case 0x0A: case 0x0B: case 0x0C:
        character_io(r);
        return;
      case 0x0D: return;
      case 0x0E:
        // The call has no way to report a bad drive: the current one stays and AL still gives the
        // count, at least 5 (A: to E:).
        try {
          dos_.select_drive(static_cast<uint8_t>(r.dx));
        } catch (const DosError&) {
        }
        r.set_al(std::max<uint8_t>(dos_.logical_drive_count(), 5));
        return;
      case 0x19: r.set_al(dos_.current_drive()); return;
      case 0x1A: control_.set_dta(linear(r.ds, r.dx)); return;
      // Vector n is four bytes at n * 4, offset first and segment after it: INT 23h lies at 8Ch
      // and 8Eh.
      case 0x25: memory_.write16(uint32_t{r.al()} * 4, r.dx); memory_.write16(uint32_t{r.al()} * 4 + 2, r.ds); return;
      case 0x35: r.bx = memory_.read16(uint32_t{r.al()} * 4); r.es = memory_.read16(uint32_t{r.al()} * 4 + 2); return;
      case 0x2A: case 0x2C: {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        if (f == 0x2A) {
          r.cx = static_cast<uint16_t>(t.tm_year + 1900);
          // High byte month, low byte day: 5 March gives 0305h. tm_mon counts from 0, hence the 1
          // added; the weekday in AL is 0 for Sunday.
          r.dx = static_cast<uint16_t>(((t.tm_mon + 1) << 8) | t.tm_mday);
          r.set_al(static_cast<uint8_t>(t.tm_wday));
        } else {
          r.cx = static_cast<uint16_t>((t.tm_hour << 8) | t.tm_min);
          r.dx = static_cast<uint16_t>(t.tm_sec << 8);
        }
        return;
      }
      case 0x2B: case 0x2D: r.set_al(0); return;  // the PC's clock is the host's: a set is taken and forgotten
      case 0x29: parse_name(r); return;
      case 0x2F: {
        const uint32_t dta = control_.dta();
        // Only the linear address is kept, so the pair may differ from the one set by 1Ah but
        // names the same byte: 12345h comes back as 1234:0005.
        r.es = static_cast<uint16_t>(dta >> 4);
        r.bx = static_cast<uint16_t>(dta & 0x0F);
        return;
      }
      case 0x30:
        r.ax = 0x0005;  // DOS 5.0
        r.bx = 0xFF00;
        r.cx = 0;
        return;
      case 0x33:
        if (r.al() == 0x00) r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | (break_checking_ ? 1 : 0));
        else if (r.al() == 0x01) break_checking_ = (r.dx & 0xFF) != 0;
        else if (r.al() == 0x05) r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | 3);
        else if (r.al() == 0x06) r.bx = 0x0005, r.dx = 0;
        else r.set_al(0xFF);
        return;
      case 0x36: {
        const uint8_t drive = r.dx & 0xFF ? static_cast<uint8_t>((r.dx & 0xFF) - 1) : dos_.current_drive();
        try {
          const DiskFree d = dos_.free_space(drive);
          // Values too big for a register are held at FFFFh instead of wrapping: 70000 clusters
          // read as 65535, not 4464. A failure is told by AX=FFFFh alone, without carry.
          r.ax = static_cast<uint16_t>(std::min<uint32_t>(d.sectors_per_cluster, 0xFFFF));
          r.bx = static_cast<uint16_t>(std::min<uint32_t>(d.available_clusters, 0xFFFF));
          r.cx = static_cast<uint16_t>(std::min<uint32_t>(d.bytes_per_sector, 0xFFFF));
          r.dx = static_cast<uint16_t>(std::min<uint32_t>(d.total_clusters, 0xFFFF));
        } catch (const DosError&) {
          r.ax = 0xFFFF;
        }
        return;
      }
      case 0x38: {  // country information: the United States
        const uint32_t at = linear(r.ds, r.dx);
        // Zeroing the block first also ends each one-character string written below, and leaves
        // the date format at 0, month first.
        for (uint32_t i = 0; i < 34; ++i) memory_.write8(at + i, 0);
        memory_.write8(at + 2, '$');
        memory_.write8(at + 7, ',');
        memory_.write8(at + 9, '.');
        memory_.write8(at + 11, '-');
        memory_.write8(at + 13, ':');
        memory_.write8(at + 16, 2);
        r.bx = 1;
        return;
      }
      case 0x39: dos_.make_directory(asciiz(r.ds, r.dx)); return;
      case 0x3A: dos_.remove_directory(asciiz(r.ds, r.dx)); return;
      case 0x3B: dos_.change_directory(asciiz(r.ds, r.dx)); return;
      case 0x3C: r.ax = open_named(asciiz(r.ds, r.dx), OpenMode{Access::read_write}, true, static_cast<uint8_t>(r.cx), false); return;
      case 0x3D: {
        const uint8_t mode = r.al();
        if ((mode & 0x07) > 2) throw DosError(0x0C);
        // Bits 0-2 are the access, bits 4-6 the sharing and bit 7 keeps the file from child
        // programs: C2h means read and write, sharing 4, not inherited. Sharing values above 4
        // count as 4.
        OpenMode m{static_cast<Access>(mode & 0x07), static_cast<Sharing>(std::min((mode >> 4) & 0x07, 4)),
                   (mode & 0x80) == 0};
        r.ax = open_named(asciiz(r.ds, r.dx), m, false, 0, false);
        return;
      }
      case 0x3E: {
        const uint8_t entry = entry_of(r.bx);
        if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
        // The check above proves BX lies within the table. The slot is freed first, then the
        // reference; other handles on the same entry stay open.
        control_.handles()[r.bx] = FileTable::unused;
        files_.release(entry);
        return;
      }
      case 0x3F: read_handle(r); return;
      case 0x40: write_handle(r); return;
      case 0x41: dos_.delete_file(asciiz(r.ds, r.dx)); return;
      case 0x42: {
        if (r.al() > 2) throw DosError(invalid_function);
        const uint8_t entry = entry_of(r.bx);
        if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
        if (!files_.is_file(entry)) {
          r.ax = r.dx = 0;
          return;
        }
        const auto offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
        // From the start the offset is unsigned, otherwise signed: CX:DX=FFFF:FFFE is 4294967294
        // from the start but 2 bytes back from the current position or the end.
        const uint32_t at = dos_.seek(files_.dos_handle(entry), r.al() == 0 ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : offset,
                                      static_cast<SeekFrom>(r.al()));
        r.ax = static_cast<uint16_t>(at);
        r.dx = static_cast<uint16_t>(at >> 16);
        return;
      }
      case 0x43:
        if (r.al() == 0) r.cx = dos_.file_attributes(asciiz(r.ds, r.dx));
        else if (r.al() == 1) dos_.set_file_attributes(asciiz(r.ds, r.dx), static_cast<uint8_t>(r.cx));
        else throw DosError(invalid_function);
        return;
      case 0x44: ioctl(r); return;
      case 0x45: case 0x46: {
        const uint8_t entry = entry_of(r.bx);
        if (!files_.valid(entry)) throw DosError(dos_code::invalid_handle);
        if (f == 0x45) {
          files_.add_ref(entry);
          r.ax = new_handle(entry);
          return;
        }
        auto& table = control_.handles();
        if (r.cx >= table.size()) throw DosError(dos_code::invalid_handle);
        const uint8_t old = table[r.cx];
        // The new reference is counted before the old one is released. When a handle is duplicated
        // onto itself, the other order could drop the last reference and close the file.
        files_.add_ref(entry);
        table[r.cx] = entry;
        files_.release(old);
        return;
      }
      case 0x47: {
        const uint8_t drive = r.dx & 0xFF ? static_cast<uint8_t>((r.dx & 0xFF) - 1) : dos_.current_drive();
        put_asciiz(linear(r.ds, r.si), dos_.current_directory(drive), 64);
        r.ax = 0x0100;
        return;
      }
      case 0x48:
        try {
          r.ax = dos_.memory().allocate(r.bx, control_.psp());
        } catch (const DosError& e) {
          // The program expects the largest block it could have had in BX. Rethrowing lets int21
          // set AX and carry; many programs ask for FFFFh paragraphs just to learn this number.
          r.bx = dos_.memory().largest_free();
          throw;
        }
        return;
      case 0x49: dos_.memory().free(r.es); return;
      case 0x4A:
        try {
          dos_.memory().resize(r.es, r.bx);
        } catch (const DosError& e) {
          // BX changes only when the block cannot grow that far; for other errors, such as a bad
          // block, it stays as it was.
          if (e.code() == dos_code::not_enough_memory) r.bx = dos_.memory().max_size(r.es);
          throw;
        }
        return;
      case 0x31:
        try {
          // At least 16 paragraphs stay, the 256 bytes of the PSP. A failed resize does not stop
          // the program from staying resident.
          dos_.memory().resize(control_.psp(), std::max<uint16_t>(r.dx, 0x10));
        } catch (const DosError&) {
        }
        control_.end_program(r.al(), termination::resident);
        return;
      case 0x4B: exec(r); return;
      case 0x4C: control_.end_program(r.al(), termination::normal); return;
      case 0x4D: r.ax = dos_.child_return_code(); return;
      case 0x4E: find(r, true); return;
      case 0x4F: find(r, false); return;
      case 0x50: return;  // the PSP a program names is taken for its own: DOS's own state is not its to change
      case 0x51: case 0x62: r.bx = control_.psp(); return;
      case 0x52: r.es = 0x0070, r.bx = 0x0010; return;  // the list of lists: the first block's segment below it
      case 0x54: r.set_al(0); return;
      case 0x56: dos_.rename_file(asciiz(r.ds, r.dx), asciiz(r.es, r.di)); return;
      case 0x57: {
        const int h = file_handle(r.bx);
        if (r.al() == 0) {
          const DosStamp s = dos_.file_stamp(h);
          r.cx = s.time;
          r.dx = s.date;
        } else if (r.al() == 1) {
          // DosStamp takes the date first, while the registers give the time in CX and the date in
          // DX.
          dos_.set_file_stamp(h, DosStamp{r.dx, r.cx});
        } else {
          throw DosError(invalid_function);
        }
        return;
      }
      case 0x58: if (r.al() == 0) r.ax = 0; return;
      case 0x59:
        // Asking does not clear the error, so a second 59h gives the same answer.
        r.ax = last_error_;
        r.bx = last_error_ ? 0x0D01 : 0;  // class: unknown; action: retry
        r.cx = static_cast<uint16_t>((r.cx & 0x00FF) | (last_error_ ? 0x0100 : 0));
        return;
      case 0x5A: {
        // The 100-character limit leaves room for a backslash, the eight-character name and the
        // zero within the 128 bytes written back over the path.
        std::string folder = asciiz(r.ds, r.dx, 100);
        if (!folder.empty() && folder.back() != '\\' && folder.back() != ':') folder += '\\';
        const uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
        for (uint32_t n = 0; n < 1000; ++n) {
          char name[16];
          // K and seven hex digits fill the eight characters of a DOS name. The step keeps all
          // 1000 tries different, as 1000 * 7919 is far below the 28 bits kept.
          std::snprintf(name, sizeof name, "K%07X", (seed + n * 7919) & 0xFFFFFFF);
          try {
            r.ax = open_named(folder + name, OpenMode{Access::read_write}, true, static_cast<uint8_t>(r.cx), true);
            put_asciiz(linear(r.ds, r.dx), folder + name, 128);
            return;
          } catch (const DosError& e) {
            // Creation refuses an existing name, so only that error leads to another try; a
            // missing folder, for example, fails at once.
            if (e.code() != dos_code::file_exists) throw;
          }
        }
        throw DosError(dos_code::access_denied);
      }
      case 0x5B: r.ax = open_named(asciiz(r.ds, r.dx), OpenMode{Access::read_write}, true, static_cast<uint8_t>(r.cx), true); return;
      case 0x5C: return;  // one program at a time: a lock always holds
      case 0x66: if (r.al() == 1) r.bx = r.dx = 437; return;
      case 0x67: return;
      case 0x68: case 0x6A: dos_.commit(file_handle(r.bx)); return;
      case 0x6C: {
        const std::string path = asciiz(r.ds, r.si);
        const uint8_t mode = static_cast<uint8_t>(r.bx);
        OpenMode m{static_cast<Access>(std::min(mode & 0x07, 2)), static_cast<Sharing>(std::min((mode >> 4) & 0x07, 4)),
                   (mode & 0x80) == 0};
        // The low digit of DL says what to do with an existing file (1 open, 2 replace), the next
        // digit whether to create a missing one. With 12h an existing file is replaced (CX=3) and
        // a missing one made (CX=2).
        const uint8_t if_exists = r.dx & 0x0F, if_missing = (r.dx >> 4) & 0x0F;
        bool exists = dos_device_of(path) != DosDevice::none;
        if (!exists) {
          try {
            dos_.file_attributes(path);
            exists = true;
          } catch (const DosError& e) {
            // Only a missing file counts as absent. Any other error, such as a bad path, goes to
            // the program instead of leading to a create.
            if (e.code() != dos_code::file_not_found) throw;
          }
        }
        if (exists && if_exists == 1) { r.ax = open_named(path, m, false, 0, false); r.cx = 1; return; }
        // CX holds the attribute on entry and the action taken on return, so it is overwritten
        // only after the open.
        if (exists && if_exists == 2) { r.ax = open_named(path, m, true, static_cast<uint8_t>(r.cx), false); r.cx = 3; return; }
        // Created as new only, so a file that appeared since the look above is not emptied.
        if (!exists && if_missing == 1) { r.ax = open_named(path, m, true, static_cast<uint8_t>(r.cx), true); r.cx = 2; return; }
        throw DosError(exists ? dos_code::access_denied : dos_code::file_not_found);
      }
      default:
        // As DOS answers a function it does not have: AL=0; the newer ones also set carry.
        r.set_al(0);
        // fail replaces all of AX, so here the program sees 1 rather than AL=0: 5Dh gives AX=1
        // with carry, while an unknown function below 57h gives AL=0 without it.
        if (f >= 0x57) fail(r, invalid_function);
        return;
    }
  } catch (const DosError& e) {
    // Registers a branch set before throwing, such as BX in 48h, keep their values; only AX and
    // carry change here.
    fail(r, e.code());
  }
}

}  // namespace platform::pc
