#pragma once
// The key table of a terminal from its terminfo entry: the function keys, the
// cursor block, Shift-Tab, the keypad and its Enter, as BIOS keystrokes.
#include <functional>
#include <optional>
#include <string>

#include "platform/console/key_decoder.h"

namespace platform::console {

// Gives a string capability of the entry by its terminfo name; nothing when absent.
using CapabilityLookup = std::function<std::optional<std::string>(const char* name)>;

// A pure function of the capabilities. Function keys beyond F12 follow the entry's
// own numbering: where kf13 carries an xterm modifier, kf13 to kf24 are Shift-F1 to
// Shift-F12, kf25 to kf36 Ctrl-F1 to Ctrl-F12 and kf49 to kf60 Alt-F1 to Alt-F12;
// otherwise (the Linux console, vt220) kf11 to kf20 are Shift-F1 to Shift-F10.
KeyTable key_table_from_capabilities(const CapabilityLookup& lookup);

// The table of the terminal ncurses has set up.
KeyTable current_terminal_key_table();

// The table of a named entry; nothing when the system knows no such terminal.
std::optional<KeyTable> load_terminal_key_table(const std::string& term);

}  // namespace platform::console
