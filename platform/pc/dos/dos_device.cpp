#include "platform/pc/dos/dos_device.h"

#include <string>

#include "platform/cp437.h"

namespace platform::pc {

DosDevice dos_device_of(std::string_view path) {
  const std::size_t from = path.find_last_of("\\/:");
  std::string name = dos_upper(std::string(path.substr(from == std::string_view::npos ? 0 : from + 1)));
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name == "CON") return DosDevice::console;
  static constexpr std::string_view others[] = {"NUL",  "AUX",  "PRN",  "CLOCK$", "COM1", "COM2",
                                                "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
  for (std::string_view other : others)
    if (name == other) return DosDevice::nul;
  return DosDevice::none;
}

}  // namespace platform::pc
