#pragma once
// DOS date and time stamps to and from host time.

#include <ctime>
#include <string_view>

#include "platform/dos.h"

namespace platform::pc {

// DOS stamps from and to host time (local time, as DOS keeps it).
DosStamp dos_stamp_from_time(std::time_t t);
std::time_t time_from_dos_stamp(DosStamp stamp);
// The same in a zone asked for once (as asked_zone gives it) for several conversions.
std::string_view asked_zone();
DosStamp dos_stamp_in_zone(std::time_t t, std::string_view zone);
std::time_t time_in_zone(DosStamp stamp, std::string_view zone);

}  // namespace platform::pc
