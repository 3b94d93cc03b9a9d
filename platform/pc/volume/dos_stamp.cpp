#include "platform/pc/volume/dos_stamp.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace platform::pc {

// The zone asked for by TZ ("\0" when unset): a conversion kept for reuse is kept with it.
std::string_view asked_zone() {
  const char* zone = std::getenv("TZ");
  return zone ? std::string_view(zone) : std::string_view("\0", 1);
}

DosStamp dos_stamp_in_zone(std::time_t t, std::string_view zone) {
  // A listing meets the same second again and again: the last one is kept.
  thread_local bool known = false;
  thread_local std::time_t last_time = 0;
  thread_local DosStamp last_stamp;
  thread_local std::string last_zone;
  if (known && t == last_time && zone == last_zone) return last_stamp;
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
  DosStamp s;
  s.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  s.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  known = true;
  last_time = t;
  last_stamp = s;
  last_zone = zone;
  return s;
}

DosStamp dos_stamp_from_time(std::time_t t) { return dos_stamp_in_zone(t, asked_zone()); }

std::time_t time_in_zone(DosStamp stamp, std::string_view zone) {
  // Files are stamped alike again and again (an archive's members): the last stamp's
  // time is kept while the zone asked for (TZ) stays the same.
  thread_local bool known = false;
  thread_local DosStamp last_stamp;
  thread_local std::time_t last_time = 0;
  thread_local std::string last_zone;
  if (known && stamp.date == last_stamp.date && stamp.time == last_stamp.time && zone == last_zone) return last_time;
  std::tm tm{};
  tm.tm_year = ((stamp.date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = (stamp.time >> 11) & 0x1F;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  known = true;
  last_stamp = stamp;
  last_time = t;
  last_zone = zone;
  return t;
}

std::time_t time_from_dos_stamp(DosStamp stamp) { return time_in_zone(stamp, asked_zone()); }

}  // namespace platform::pc
