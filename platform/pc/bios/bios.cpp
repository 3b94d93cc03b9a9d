#include "platform/pc/bios/bios.h"

#include <algorithm>
#include <ctime>

#include "platform/pc/bios/data_area.h"
#include "platform/pc/bios/monotonic_clock.h"

namespace platform::pc {

namespace {
constexpr int64_t breath_ns = 2'000'000;  // how often polling lets the PC present and take keys
}  // namespace

Bios::Bios(RealModeMemory& memory, Video& video, Keyboard& keyboard, Machine& machine, uint16_t memory_kb)
    : memory_(memory),
      video_(video),
      keyboard_(keyboard),
      machine_(machine),
      memory_kb_(memory_kb),
      screen_memory_(video),
      crtc_(video),
      keys_(memory, keyboard),
      ticks_(memory) {
  irq0_from_ns_ = monotonic_ns();
  reset();
}

void Bios::reset() {
  memory_.write16(data_area::equipment, machine_.equipment_word());
  memory_.write16(data_area::memory_kb, memory_kb_);
  memory_.write8(data_area::keyboard_flags, 0);
  memory_.write8(data_area::keyboard_flags2, 0);
  memory_.write8(data_area::keyboard_mode, 0x10);  // an enhanced keyboard
  memory_.write8(data_area::keyboard_leds, 0);
  memory_.write8(data_area::break_flag, 0);
  keys_.reset();
  own_keyboard_vector_ = keyboard_vector();

  screen_memory_.adopt();
  crtc_.reset(screen_memory_.mode());
  colours_.reset();
  // The cursor's shape as the mode set at boot left it: a program that keeps it (INT 10h
  // 03h) to give it back at its end gives back the usual cursor.
  memory_.write16(data_area::cursor_shape, screen_memory_.mode() == mode_mono_text ? data_area::mono_cursor_shape
                                                                                    : data_area::colour_cursor_shape);
  // The visible page's cursor stays where the screen has it (after the prompt).
  for (uint32_t page = 0; page < 8; ++page) memory_.write16(data_area::cursor_positions + 2 * page, 0);
  write_video_data_area();
  cursor_seen_ = CursorPos{-1, -1};
  follow_screen();

  // The count starts from the host's time of day, as the BIOS takes it from the clock chip.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const auto ticks = static_cast<uint32_t>(seconds * TickCount::ticks_per_second);
  ticks_.set(std::min(ticks, data_area::ticks_per_day - 1), monotonic_ns());
  memory_.write8(data_area::midnight, 0);
  write_rom_identity();
}

// The ROM's date and model byte at F000:FFF5h and F000:FFFEh: an AT.
void Bios::write_rom_identity() {
  const char date[] = "01/01/92";
  for (uint32_t k = 0; k < 8; ++k) memory_.write8(0xFFFF5 + k, static_cast<uint8_t>(date[k]));
  memory_.write8(0xFFFFE, 0xFC);
}

uint32_t Bios::keyboard_vector() const { return memory_.read16(0x24) | uint32_t{memory_.read16(0x26)} << 16; }

void Bios::breathe(int64_t now_ns) {
  if (now_ns < next_breath_ns_) return;
  next_breath_ns_ = now_ns + breath_ns;
  keys_.sync(true);
}

Bios::Outcome Bios::interrupt(uint8_t n, Registers& r) {
  switch (n) {
    case 0x08:  // the count at 40:6Ch follows the clock: nothing is left to count here
      ticks_.update(monotonic_ns());
      return Outcome::handled;
    case 0x09:
      keys_.acknowledge();
      return Outcome::handled;
    case 0x10: return video_service(r);
    case 0x11: r.ax = memory_.read16(data_area::equipment); return Outcome::handled;
    case 0x12: r.ax = memory_.read16(data_area::memory_kb); return Outcome::handled;
    case 0x15:  // no cassette, no extended memory, none of the AT's system services
      breathe(monotonic_ns());
      if (r.ah() == 0x88) {
        r.ax = 0;
        r.set_flag(Registers::carry, false);
      } else if (r.ah() != 0x4F) {  // 4Fh: the keyboard hook; carry set keeps the key
        r.set_ah(0x86);
        r.set_flag(Registers::carry, true);
      }
      return Outcome::handled;
    case 0x16: keyboard_service(r); return Outcome::handled;
    case 0x1A: clock_service(r); return Outcome::handled;
    case 0x1B:  // Ctrl-Break and the user's timer tick: the BIOS's own do nothing
    case 0x1C: return Outcome::handled;
    case 0x2F: return Outcome::handled;  // an installation check's AL stays 00h: not installed
    case 0x33:
      if (r.ax == 0) r.bx = 0;  // reset: AX 0000h, no mouse driver
      return Outcome::handled;
    case 0x67: r.set_ah(0x84); return Outcome::handled;  // no expanded memory manager
    default: return Outcome::not_mine;
  }
}

unsigned Bios::timer_ticks_due() {
  const int64_t now = monotonic_ns();
  breathe(now);
  ticks_.update(now);
  if (pit_.channel0_loaded_ns() > irq0_from_ns_) {  // a new rate counts from its loading
    irq0_from_ns_ = pit_.channel0_loaded_ns();
    irq0_given_ = 0;
  }
  const double hz = pit_.channel0_hz();
  const auto total = static_cast<int64_t>(static_cast<double>(now - irq0_from_ns_) * (hz / 1e9));
  // After a stall only a few come at once; the rest are dropped.
  const auto most = std::max<int64_t>(2, static_cast<int64_t>(hz / 10));
  const int64_t due = std::clamp<int64_t>(total - irq0_given_, 0, most);
  irq0_given_ = std::max(irq0_given_, total);
  if (pic_mask_ & 0x01) return 0;
  return static_cast<unsigned>(due);
}

bool Bios::key_arrived() {
  const int64_t now = monotonic_ns();
  breathe(now);
  if (pic_mask_ & 0x02) {
    keys_.status(now);  // the controller takes the next code all the same
    return false;
  }
  if (!keys_.announce(now)) return false;
  if (keyboard_vector() == own_keyboard_vector_) keys_.acknowledge();  // no handler of the program's
  return true;
}

uint8_t Bios::video_read(uint32_t address) { return screen_memory_.read(address); }

void Bios::video_write(uint32_t address, uint8_t value) { screen_memory_.write(address, value); }

}  // namespace platform::pc
