#pragma once
// bench cycle N [ROUNDS]: N cycles of the real kelv (application, program, application
// again) against the same programs started back to back without the launcher, shared
// out over ROUNDS rounds in which the two take turns; kelv's own start and ending are
// measured apart. KELVO_BENCH_KELV and KELVO_BENCH_CYCLE_APP name another build's kelv
// and application, to measure two builds with the same benchmark.
namespace bench {
int bench_cycle(int cycles, int rounds);
}
