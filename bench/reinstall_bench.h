#pragma once

namespace bench {

// A whole installation from the four sample diskettes over the C: an earlier one left
// against the same onto an empty C:, in alternating rounds, the median ratio.
int bench_reinstall(int rounds);

}  // namespace bench
