#pragma once

namespace bench {

// The installer's first screen in a pseudo-terminal of 80x25 against the floor: the
// same bytes written by cat into the same kind of terminal. Both are whole processes,
// timed from their start to the last byte of the screen; alternating rounds, medians.
int bench_first_screen(int rounds);

}  // namespace bench
