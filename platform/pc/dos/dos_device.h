#pragma once
// DOS's character devices: names that stand in every directory, with or without an
// extension, and that no volume is ever asked about.
#include <string_view>

namespace platform::pc {

// CON is the keyboard and the screen; every other device (NUL, AUX, PRN, CLOCK$,
// COM1-4, LPT1-3) takes what is written and gives end of file: the PC has no port.
enum class DosDevice { none, console, nul };

// The device a path's last part names, whatever its folder and extension.
DosDevice dos_device_of(std::string_view path);

}  // namespace platform::pc
