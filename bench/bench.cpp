// Benchmarks against named peers, measured in the same run:
//   bench walk N...  the directory walk and save over N folders   vs  find DIR -type d
//                    on every tree shape, alternately, medians
//   bench copy MB    copy_file_set of four files, MB in all        vs  cp, alternately
//   bench cycle N    N launcher cycles (application, program, application again)
//                    vs  the same programs started back to back without the launcher
// Each prints both times, their ratio and this process's peak memory.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "bench/copy_bench.h"
#include "bench/walk_bench.h"
#include "kelv/launcher.h"
#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;
using bench::peak_kb;
using bench::seconds;
using bench::temp_root;

namespace {

void spawn_and_wait(const std::string& program, char** envp) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) == 0) waitpid(pid, nullptr, 0);
}

int bench_cycle(int cycles) {
  const fs::path root = temp_root();
  fs::create_directories(root / "c" / "KELV");
  fs::copy_file(KELVO_CYCLE_APP, root / "c" / "KELV" / "GANTREX.EXE");
  fs::copy_file(KELVO_NOOP, root / "c" / "KELV" / "NOOP.EXE");
  const std::string count = (root / "count").string();
  auto profile = platform::pc::parse_profile("drive C: c\nenv COUNT=" + count + "\nenv CYCLES=" +
                                                 std::to_string(cycles) + "\nstart C:\\\n",
                                             root);
  platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
  const double ours = seconds([&] { kelv::run_launcher(pc.services()); });
  int counted = 0;
  std::ifstream(count) >> counted;
  std::string count_env = "COUNT=" + count + "-bare", bare = "BARE=1";
  char* envp[] = {count_env.data(), bare.data(), nullptr};
  const std::string app = (root / "c" / "KELV" / "GANTREX.EXE").string();
  const std::string noop = (root / "c" / "KELV" / "NOOP.EXE").string();
  const double peer = seconds([&] {
    for (int i = 0; i < cycles; ++i) {
      spawn_and_wait(app, envp);
      if (i + 1 < cycles) spawn_and_wait(noop, envp);
    }
  });
  std::printf("launcher %d cycles (%d application starts): %.3f s, bare starts %.3f s, ratio %.2f, peak %ld KB\n",
              cycles, counted, ours, peer, ours / peer, peak_kb());
  fs::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int size = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "walk" && size > 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    return bench::bench_walk(sizes);
  }
  if (what == "walk-once" && argc == 4) return bench::walk_once(argv[2], argv[3]);
  if (what == "copy" && size > 0) return bench::bench_copy(size);
  if (what == "cycle" && size > 0) return bench_cycle(size);
  std::fprintf(stderr, "usage: bench walk FOLDERS... | bench copy MEGABYTES | bench cycle COUNT\n");
  return 2;
}
