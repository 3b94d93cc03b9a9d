// The launcher cycle against bare starts of the same programs. The cycles are shared
// out over rounds in which the two sides take turns (which goes first alternates too),
// so that the load of the machine falls on both alike; the median ratio is reported.
#include "bench/cycle_bench.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kelv/launcher.h"
#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

// Wall time, and the processor time of this process and its children: the latter is
// less moved by what else the machine does.
struct Times {
  double wall = 0, cpu = 0;
};

double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage ru{};
    getrusage(who, &ru);
    total += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

template <typename F>
Times measure(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

void spawn_and_wait(const std::string& program, char** envp) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) == 0) waitpid(pid, nullptr, 0);
}

int count_in(const std::string& file) {
  int n = 0;
  std::ifstream(file) >> n;
  return n;
}

struct CycleMachine {
  fs::path root;
  std::string count, app, noop;
  CycleMachine() {
    root = temp_root();
    fs::create_directories(root / "c" / "KELV");
    app = (root / "c" / "KELV" / "GANTREX.EXE").string();
    noop = (root / "c" / "KELV" / "NOOP.EXE").string();
    fs::copy_file(KELVO_CYCLE_APP, app);
    fs::copy_file(KELVO_NOOP, noop);
    count = (root / "count").string();
  }
  ~CycleMachine() { fs::remove_all(root); }

  // The launcher over a PC of drive C:, until the application says $BYE$.
  Times launcher(int cycles, int& started) {
    fs::remove(count);
    auto profile = platform::pc::parse_profile(
        "drive C: c\nenv COUNT=" + count + "\nenv CYCLES=" + std::to_string(cycles) + "\nstart C:\\\n", root);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    const Times t = measure([&] { kelv::run_launcher(pc.services()); });
    started = count_in(count);
    return t;
  }
  // The same starts, the application counting itself, without the launcher.
  Times bare(int cycles) {
    std::string count_env = "COUNT=" + count + "-bare", bare_env = "BARE=1";
    char* envp[] = {count_env.data(), bare_env.data(), nullptr};
    return measure([&] {
      for (int i = 0; i < cycles; ++i) {
        spawn_and_wait(app, envp);
        if (i + 1 < cycles) spawn_and_wait(noop, envp);
      }
    });
  }
};

}  // namespace

int bench_cycle(int cycles, int rounds) {
  CycleMachine m;
  rounds = std::max(1, std::min(rounds, cycles));
  std::vector<double> ratios, cpu_ratios;
  double ours = 0, peer = 0;
  int started = 0, done = 0;
  for (int r = 0; r < rounds; ++r) {
    // The cycles are shared out over the rounds, so that the two sides take turns often.
    const int n = cycles * (r + 1) / rounds - done;
    done += n;
    Times o, p;
    if (r % 2 == 0) {
      o = m.launcher(n, started);
      p = m.bare(n);
    } else {
      p = m.bare(n);
      o = m.launcher(n, started);
    }
    if (started != n) {
      std::fprintf(stderr, "cycle: the application started %d times, not %d\n", started, n);
      return 1;
    }
    ours += o.wall;
    peer += p.wall;
    ratios.push_back(o.wall / p.wall);
    cpu_ratios.push_back(o.cpu / p.cpu);
    std::printf("  round %d, %d cycles: launcher %.3f s, bare starts %.3f s, ratio %.2f (processor time %.2f)\n",
                r + 1, n, o.wall, p.wall, o.wall / p.wall, o.cpu / p.cpu);
  }
  std::printf("launcher %d cycles in %d alternating rounds: %.3f s (%.2f ms a cycle), bare starts %.3f s, "
              "median ratio %.2f (processor time %.2f), peak %ld KB\n",
              cycles, rounds, ours, 1000 * ours / cycles, peer, median(ratios), median(cpu_ratios), peak_kb());
  return 0;
}

}  // namespace bench
