// The PC's x86 programs against a bare libx86emu harness running the same bytes: a
// register loop and a string loop in instructions per second (goal: at least 0.9 of
// the bare library), INT 21h round trips (goal: at most 2x the bare library's
// interrupt hook, which answers the call and returns), and the launcher's cycle with
// an x86 application against the same cycle with the Linux one (goal: at most 1.5x).
// Each side runs alternately ROUNDS times; medians.
#include "bench/x86_bench.h"

#include <x86emu.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelv/launcher.h"
#include "tests/support/scripted_console.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

std::vector<uint8_t> program(const std::string& name) {
  std::ifstream in(fs::path(KELVO_BENCH_X86) / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int bare_interrupt(x86emu_t* emu, u8 n, unsigned) {
  if (n == 0x20) {
    x86emu_stop(emu);
    return 1;
  }
  if (n == 0x21 && emu->x86.R_AH == 0x19) emu->x86.R_AL = 2;  // the current drive: C:
  return 1;
}

// The bare library: its own memory, the bytes at 1000:0100, run to INT 20h in one go.
// Gives the seconds; `instructions` what it ran.
double run_bare(const std::vector<uint8_t>& bytes, uint64_t& instructions) {
  x86emu_t* emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  x86emu_set_intr_handler(emu, bare_interrupt);
  for (std::size_t i = 0; i < bytes.size(); ++i) x86emu_write_byte(emu, 0x10100 + static_cast<unsigned>(i), bytes[i]);
  for (unsigned a = 0x20000; a < 0x40000; a += 4096) x86emu_write_byte(emu, a, 0);  // the pages the string loop writes
  x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, 0x1000);
  x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, 0x1000);
  x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, 0x1000);
  x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, 0x1000);
  emu->x86.R_EIP = 0x100;
  emu->x86.R_ESP = 0xFFFE;
  const double t = seconds([&] { x86emu_run(emu, 0); });
  instructions = emu->x86.R_TSC;
  x86emu_done(emu);
  return t;
}

double run_ours(platform::pc::Pc& pc, const std::string& name) {
  return seconds([&] { pc.dos().exec("C:\\" + name, ""); });
}

void report(const char* what, double ours, double bare, uint64_t instructions, const char* goal) {
  std::printf("%-14s ours %8.3f s (%6.1f M instr/s)   bare libx86emu %8.3f s (%6.1f M instr/s)   ours/bare time %.2f  %s\n",
              what, ours, static_cast<double>(instructions) / ours / 1e6, bare,
              static_cast<double>(instructions) / bare / 1e6, ours / bare, goal);
}

// The launcher's cycle: kelv in this process, its application at C:\KELV\GANTREX.EXE
// leaving a command for `cycles` starts. The cycles' seconds, kelv's start and end apart.
double launcher_cycles(const fs::path& root, bool x86, int cycles) {
  auto once = [&](int n) {
    fs::remove_all(root);
    fs::create_directories(root / "c" / "KELV");
    if (x86) {
      fs::copy_file(fs::path(KELVO_BENCH_X86) / "CYCLEAPP.COM", root / "c" / "KELV" / "GANTREX.EXE");
      fs::copy_file(fs::path(KELVO_BENCH_X86) / "NOOP.COM", root / "c" / "KELV" / "NOOP.COM");
      const uint16_t counts[2] = {0, static_cast<uint16_t>(n)};
      std::ofstream(root / "c" / "COUNT.BIN", std::ios::binary).write(reinterpret_cast<const char*>(counts), 4);
    } else {
      fs::copy_file(KELVO_CYCLE_APP, root / "c" / "KELV" / "GANTREX.EXE");
      fs::copy_file(KELVO_NOOP, root / "c" / "KELV" / "NOOP.COM");
    }
    auto profile = platform::pc::parse_profile("drive C: c\nstart C:\\\nenv COUNT=" + (root / "count").string() +
                                                   "\nenv CYCLES=" + std::to_string(n) + "\n",
                                               root);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    const double t = seconds([&] { kelv::run_launcher(pc.services()); });
    // Every start counted: the cycles really ran.
    int started = 0;
    if (x86) {
      std::ifstream in(root / "c" / "COUNT.BIN", std::ios::binary);
      started = in.get();
      started |= in.get() << 8;
    } else {
      std::ifstream(root / "count") >> started;
    }
    if (started != n) std::fprintf(stderr, "bench x86: %s application started %d times, not %d\n", x86 ? "the x86" : "the Linux", started, n);
    return t;
  };
  return once(cycles) - once(1);
}

}  // namespace

int bench_x86(int rounds) {
  const fs::path root = temp_root();
  fs::create_directories(root / "c");
  for (const char* name : {"REGLOOP.COM", "STRLOOP.COM", "INT21.COM"})
    fs::copy_file(fs::path(KELVO_BENCH_X86) / name, root / "c" / name, fs::copy_options::overwrite_existing);
  auto pc = pc_over(root);
  pc->dos().resize_own_block(256);
  struct Case {
    const char* name;
    const char* what;
    const char* goal;
  };
  for (const Case c : {Case{"REGLOOP.COM", "register loop", "(goal: at least 0.9 of bare's speed: time ratio <= 1.11)"},
                       Case{"STRLOOP.COM", "string loop", "(goal: at least 0.9 of bare's speed: time ratio <= 1.11)"},
                       Case{"INT21.COM", "INT 21h", "(goal: at most 2x the bare hook's time)"}}) {
    const std::vector<uint8_t> bytes = program(c.name);
    uint64_t instructions = 0;
    const Pair p = alternate(rounds, [&] { return run_ours(*pc, c.name); }, [&] { return run_bare(bytes, instructions); });
    report(c.what, p.ours, p.peer, instructions, c.goal);
  }
  const int cycles = 20;
  const Pair cycle = alternate(std::max(3, rounds), [&] { return launcher_cycles(root / "x86", true, cycles); },
                               [&] { return launcher_cycles(root / "linux", false, cycles); });
  std::printf("launcher cycle x86 application %.4f s per cycle   Linux application %.4f s per cycle   x86/Linux %.2f  "
              "(goal: at most 1.5x)\n",
              cycle.ours / (cycles - 1), cycle.peer / (cycles - 1), cycle.ours / cycle.peer);
  std::printf("peak memory %ld KB\n", peak_kb());
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
