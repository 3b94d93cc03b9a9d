// The launcher cycle against bare starts of the same programs, both sides whole
// processes started the same way (no shell, the same standard handles, the same
// environment for the programs). The launcher is the real kelv on a profile of drive
// C: and a key script that types nothing (with no terminal it runs headless). Its own
// start and ending are no part of a cycle: each round runs kelv for the round's cycles
// and for one cycle, and the difference is what the cycles but one cost. The rounds
// take turns with the bare starts (which goes first alternates too), so that the load
// of the machine falls on both alike; the median ratio is reported.
#include "bench/cycle_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace bench {
namespace {

// Wall time, and the processor time of this process and its children: the latter is
// less moved by what else the machine does.
struct Times {
  double wall = 0, cpu = 0;
  Times operator-(const Times& o) const { return {wall - o.wall, cpu - o.cpu}; }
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

// Every process of both sides starts so: standard input from /dev/null, output to it.
class Spawner {
 public:
  Spawner() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
  }
  ~Spawner() { posix_spawn_file_actions_destroy(&actions_); }
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // The exit status, or -1 when the program could not start.
  int run(const std::vector<std::string>& args, char** envp) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions_, nullptr, argv.data(), envp) != 0) return -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  posix_spawn_file_actions_t actions_;
};

// The largest peak of a process waited for: kelv's.
long children_peak_kb() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss;
}

int count_in(const std::string& file) {
  int n = 0;
  std::ifstream(file) >> n;
  return n;
}

std::string built(const char* env_name, const char* fallback) {
  const char* v = std::getenv(env_name);
  return v && *v ? v : fallback;
}

struct CycleMachine {
  fs::path root;
  std::string count, app, noop, kelv, keys;
  Spawner spawner;
  CycleMachine() {
    root = temp_root();
    fs::create_directories(root / "c" / "KELV");
    app = (root / "c" / "KELV" / "GANTREX.EXE").string();
    noop = (root / "c" / "KELV" / "NOOP.EXE").string();
    // Another build's launcher and application can be measured by the same benchmark.
    fs::copy_file(built("KELVO_BENCH_CYCLE_APP", KELVO_CYCLE_APP), app);
    fs::copy_file(KELVO_NOOP, noop);
    kelv = built("KELVO_BENCH_KELV", KELVO_KELV);
    count = (root / "count").string();
    keys = (root / "nothing.keys").string();
    std::ofstream{keys};
  }
  ~CycleMachine() { fs::remove_all(root); }

  // kelv until the application says $BYE$ after the given starts; how many it counted.
  Times launcher(int starts, int& started) {
    fs::remove(count);
    const std::string profile = (root / "cycle.profile").string();
    std::ofstream(profile) << "drive C: c\nenv COUNT=" << count << "\nenv CYCLES=" << starts << "\nstart C:\\\n";
    int status = 0;
    const Times t = measure([&] { status = spawner.run({kelv, "--profile", profile, "--keys", keys}, environ); });
    started = status == 0 ? count_in(count) : -1;
    return t;
  }
  // The same starts without the launcher, with what the launcher gives the programs:
  // the profile's and the DOS variables, the host's it keeps, its terminal's name and
  // the application's tail (which the application then leaves alone).
  Times bare(int pairs) { return bare_starts(pairs, true); }
  // The first start alone: the application once, as kelv's run of one start has it.
  Times bare_alone() {
    std::vector<Times> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(bare_starts(1, false));
    std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.wall < b.wall; });
    return runs[1];
  }
  Times bare_starts(int pairs, bool with_command) {
    const std::string tail = "00031800000C:\\KELV\\";
    std::vector<std::string> env = {"COUNT=" + count + "-bare", "CYCLES=1", "COMSPEC=Z:\\COMMAND.COM"};
    for (const char* keep : {"PATH", "HOME", "LANG", "LC_ALL", "USER"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    env.push_back("TERM=xterm");
    env.push_back("KELVO_TAIL=" + tail);
    env.push_back("BARE=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    return measure([&] {
      for (int i = 0; i < pairs; ++i) {
        spawner.run({app, tail}, envp.data());
        if (with_command) spawner.run({noop, "x"}, envp.data());
      }
    });
  }
  // One launcher cycle's start and ending: the median of a few runs of a single start.
  Times launcher_alone(int& started) {
    std::vector<Times> runs;
    for (int i = 0; i < 3; ++i) {
      int n = 0;
      runs.push_back(launcher(1, n));
      if (n != 1) started = n;
    }
    std::sort(runs.begin(), runs.end(), [](const Times& a, const Times& b) { return a.wall < b.wall; });
    return runs[1];
  }
};

}  // namespace

int bench_cycle(int cycles, int rounds) {
  CycleMachine m;
  rounds = std::max(1, std::min(rounds, cycles / 2));
  std::vector<double> ratios, cpu_ratios, alone, app_alone;
  double ours = 0, peer = 0;
  int done = 0;
  for (int r = 0; r < rounds; ++r) {
    // The cycles are shared out over the rounds, so that the two sides take turns often.
    const int n = cycles * (r + 1) / rounds - done;
    done += n;
    Times whole, one, p, p_one;
    int started = 0, started_alone = 1;
    auto ours_side = [&] {
      whole = m.launcher(n + 1, started);
      one = m.launcher_alone(started_alone);
    };
    auto bare_side = [&] {
      p = m.bare(n);
      p_one = m.bare_alone();
    };
    if (r % 2 == 0) {
      ours_side();
      bare_side();
    } else {
      bare_side();
      ours_side();
    }
    if (started != n + 1 || started_alone != 1) {
      std::fprintf(stderr, "cycle: the application started %d times, not %d (or kelv failed)\n", started, n + 1);
      return 1;
    }
    const Times o = whole - one;
    ours += o.wall;
    peer += p.wall;
    alone.push_back(one.wall);
    app_alone.push_back(p_one.wall);
    ratios.push_back(o.wall / p.wall);
    cpu_ratios.push_back(o.cpu / p.cpu);
    std::printf("  round %d, %d cycles: launcher %.3f s, bare starts %.3f s, ratio %.2f (processor time %.2f)\n",
                r + 1, n, o.wall, p.wall, o.wall / p.wall, o.cpu / p.cpu);
  }
  // What kelv adds before its first screen is at most what its start and ending add.
  std::printf("kelv with one application start and its ending: median %.2f ms, the application alone %.2f ms, "
              "kelv's own start and ending %.2f ms\n",
              1000 * median(alone), 1000 * median(app_alone), 1000 * (median(alone) - median(app_alone)));
  std::printf("launcher %d cycles in %d alternating rounds: %.3f s (%.2f ms a cycle), bare starts %.3f s, "
              "median ratio %.2f (processor time %.2f), kelv's peak %ld KB\n",
              cycles, rounds, ours, 1000 * ours / cycles, peer, median(ratios), median(cpu_ratios), children_peak_kb());
  return 0;
}

}  // namespace bench
