// INT 1Ah: the tick count, and the clock chip's time and date from the host's clock
// (in BCD, as the chip keeps them); the chip's registers at ports 70h/71h read the same.
#include <ctime>

#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/data_area.h"
#include "platform/pc/bios/monotonic_clock.h"

namespace platform::pc {

namespace {
uint8_t bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }

bool from_bcd(uint8_t b, int most, int& value) {
  if ((b >> 4) > 9 || (b & 0xF) > 9) return false;
  value = (b >> 4) * 10 + (b & 0xF);
  return value <= most;
}

std::tm local_time(int64_t offset_s) {
  const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(offset_s);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The offset from the host's time that makes the chip show t.
int64_t offset_to(std::tm t) {
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) - static_cast<int64_t>(std::time(nullptr));
}
}  // namespace

void Bios::clock_service(Registers& r) {
  const int64_t now = monotonic_ns();
  breathe(now);
  switch (r.ah()) {
    case 0x00:
      ticks_.update(now);
      r.cx = static_cast<uint16_t>(ticks_.ticks() >> 16);
      r.dx = static_cast<uint16_t>(ticks_.ticks());
      r.set_al(memory_.read8(data_area::midnight));
      memory_.write8(data_area::midnight, 0);
      break;
    case 0x01:
      ticks_.set(uint32_t{r.cx} << 16 | r.dx, now);
      memory_.write8(data_area::midnight, 0);
      break;
    case 0x02: {
      const std::tm t = local_time(rtc_offset_s_);
      r.cx = static_cast<uint16_t>(bcd(t.tm_hour) << 8 | bcd(t.tm_min));
      r.dx = static_cast<uint16_t>(bcd(t.tm_sec) << 8);
      r.set_flag(Registers::carry, false);
      break;
    }
    case 0x04: {
      const std::tm t = local_time(rtc_offset_s_);
      const int year = t.tm_year + 1900;
      r.cx = static_cast<uint16_t>(bcd(year / 100) << 8 | bcd(year % 100));
      r.dx = static_cast<uint16_t>(bcd(t.tm_mon + 1) << 8 | bcd(t.tm_mday));
      r.set_flag(Registers::carry, false);
      break;
    }
    case 0x03:
    case 0x05: {  // the chip is set; the host's clock stays as it is
      std::tm t = local_time(rtc_offset_s_);
      int a = 0, b = 0, c = 0, d = 0;
      bool valid = false;
      if (r.ah() == 0x03) {
        valid = from_bcd(static_cast<uint8_t>(r.cx >> 8), 23, a) && from_bcd(static_cast<uint8_t>(r.cx), 59, b) &&
                from_bcd(static_cast<uint8_t>(r.dx >> 8), 59, c);
        t.tm_hour = a, t.tm_min = b, t.tm_sec = c;
      } else {
        valid = from_bcd(static_cast<uint8_t>(r.cx >> 8), 99, a) && from_bcd(static_cast<uint8_t>(r.cx), 99, b) &&
                from_bcd(static_cast<uint8_t>(r.dx >> 8), 12, c) && from_bcd(static_cast<uint8_t>(r.dx), 31, d) &&
                c >= 1 && d >= 1;
        t.tm_year = a * 100 + b - 1900, t.tm_mon = c - 1, t.tm_mday = d;
      }
      if (valid) rtc_offset_s_ = offset_to(t);
      r.set_flag(Registers::carry, !valid);
      break;
    }
    case 0x06:  // no alarm
      r.set_flag(Registers::carry, true);
      break;
    default: break;
  }
}

uint8_t Bios::cmos_read(uint8_t index) const {
  const std::tm t = local_time(rtc_offset_s_);
  const int year = t.tm_year + 1900;
  switch (index) {
    case 0x00: return bcd(t.tm_sec);
    case 0x02: return bcd(t.tm_min);
    case 0x04: return bcd(t.tm_hour);
    case 0x06: return static_cast<uint8_t>(t.tm_wday + 1);
    case 0x07: return bcd(t.tm_mday);
    case 0x08: return bcd(t.tm_mon + 1);
    case 0x09: return bcd(year % 100);
    case 0x0A: return 0x26;  // no update in progress
    case 0x0B: return 0x02;  // 24 hours, BCD
    case 0x0D: return 0x80;  // the battery is good
    case 0x15: return static_cast<uint8_t>(memory_kb_);
    case 0x16: return static_cast<uint8_t>(memory_kb_ >> 8);
    case 0x32: return bcd(year / 100);
    default: return 0;
  }
}

}  // namespace platform::pc
