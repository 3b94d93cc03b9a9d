#include "platform/pc/dos/dos_device.h"

#include <algorithm>

namespace platform::pc {

DosDevice dos_device_of(std::string_view path) {
  std::size_t from = path.size();
  while (from > 0 && path[from - 1] != '\\' && path[from - 1] != '/' && path[from - 1] != ':') --from;
  std::string_view name = path.substr(from);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Every device name is ASCII of three to six letters: others are none without folding
  // their case (only ASCII letters can fold to one).
  constexpr std::size_t longest = 6;
  if (name.size() < 3 || name.size() > longest) return DosDevice::none;
  char folded[longest];
  std::transform(name.begin(), name.end(), folded,
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const std::string_view upper(folded, name.size());
  if (upper == "CON") return DosDevice::console;
  static constexpr std::string_view others[] = {"NUL",  "AUX",  "PRN",  "CLOCK$", "COM1", "COM2",
                                                "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
  for (std::string_view other : others)
    if (upper == other) return DosDevice::nul;
  return DosDevice::none;
}

}  // namespace platform::pc
