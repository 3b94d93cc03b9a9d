// The launcher cycle against bare starts of the same programs. The two runs take
// turns, round after round (which goes first alternates too), so that the load of the
// machine falls on both alike; the median of the rounds is reported.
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

#include "kelv/launcher.h"
#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

template <typename F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    std::string pattern = (fs::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    root = pattern;
    fs::create_directories(root / "c" / "KELV");
    app = (root / "c" / "KELV" / "GANTREX.EXE").string();
    noop = (root / "c" / "KELV" / "NOOP.EXE").string();
    fs::copy_file(KELVO_CYCLE_APP, app);
    fs::copy_file(KELVO_NOOP, noop);
    count = (root / "count").string();
  }
  ~CycleMachine() { fs::remove_all(root); }

  // The launcher over a PC of drive C:, until the application says $BYE$.
  double launcher(int cycles, int& started) {
    fs::remove(count);
    auto profile = platform::pc::parse_profile(
        "drive C: c\nenv COUNT=" + count + "\nenv CYCLES=" + std::to_string(cycles) + "\nstart C:\\\n", root);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    const double t = seconds([&] { kelv::run_launcher(pc.services()); });
    started = count_in(count);
    return t;
  }
  // The same starts, the application counting itself, without the launcher.
  double bare(int cycles) {
    std::string count_env = "COUNT=" + count + "-bare", bare_env = "BARE=1";
    char* envp[] = {count_env.data(), bare_env.data(), nullptr};
    return seconds([&] {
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
  std::vector<double> ours, peer, ratios;
  int started = 0;
  for (int r = 0; r < rounds; ++r) {
    double o = 0, p = 0;
    if (r % 2 == 0) {
      o = m.launcher(cycles, started);
      p = m.bare(cycles);
    } else {
      p = m.bare(cycles);
      o = m.launcher(cycles, started);
    }
    if (started != cycles) {
      std::fprintf(stderr, "cycle: the application started %d times, not %d\n", started, cycles);
      return 1;
    }
    ours.push_back(o);
    peer.push_back(p);
    ratios.push_back(o / p);
    std::printf("  round %d: launcher %.3f s, bare starts %.3f s, ratio %.2f\n", r + 1, o, p, o / p);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("launcher %d cycles (%d application starts), median of %d rounds: %.3f s (%.2f ms a cycle), "
              "bare starts %.3f s, median ratio %.2f, peak %ld KB\n",
              cycles, started, rounds, median(ours), 1000 * median(ours) / cycles, median(peer), median(ratios),
              ru.ru_maxrss);
  return 0;
}

}  // namespace bench
