#pragma once
// The BIOS keystrokes a terminal's keys stand for: one annotated table of scan codes,
// shared by the key decoder and the key table built from terminfo.
#include <cstdint>
#include <optional>

#include "platform/console/console.h"

namespace platform::console {

enum class Modifier { none, shift, alt, ctrl };

// The keys of the cursor block and the keypad's middle key.
enum class CursorKey { up, down, right, left, home, end, ins, del, pgup, pgdn, centre };

Event bios_key(uint8_t ch, uint8_t scan);
// Enter, also for the keypad's Enter and a line feed.
Event enter_key();
// F1 to F12 with a modifier. Ctrl-F4 belongs to the PC: it changes the diskette;
// so does Ctrl-F5: it takes a screenshot; and Ctrl-F9: it ends the x86 program that runs.
Event function_key(int n, Modifier mod);
Event cursor_key(CursorKey key, Modifier mod);
// A plain byte from the terminal: the PC's Backspace is the terminal's DEL and the
// other way round; Ctrl-C is the PC's Ctrl-Break.
Event byte_key(uint8_t b);
// Alt with a byte (sent as Esc and the byte). Letters, digits, - and = have BIOS
// codes; every other combination is an extended key the installer's table does not
// list, never an Esc. Alt-D belongs to the PC: it changes the diskette, as Ctrl-F4
// does, on terminals that cannot send Ctrl-F4 (the Linux console sends F4).
Event alt_key(uint8_t b);
// The Alt form of a decoded key (a terminal that sends Esc before a whole sequence).
Event with_alt(const Event& e);
// The extended key that stands for an Alt combination without a BIOS code of its own.
Event unlisted_alt_key();

}  // namespace platform::console
