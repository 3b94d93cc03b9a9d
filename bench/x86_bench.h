#pragma once
// The x86 CPU against the bare library (x86_bench.cpp).
namespace bench {
int bench_x86(int rounds);
}  // namespace bench
