#pragma once
// bench cycle N [ROUNDS]: N launcher cycles (application, program, application
// again) against the same programs started back to back without the launcher.
namespace bench {
int bench_cycle(int cycles, int rounds);
}
