#pragma once
// bench cycle N [ROUNDS]: N launcher cycles (application, program, application
// again) against the same programs started back to back without the launcher, shared
// out over ROUNDS rounds in which the two take turns.
namespace bench {
int bench_cycle(int cycles, int rounds);
}
