// Benchmarks against named peers, measured in the same run:
//   bench walk N     the directory walk and save over N folders   vs  find DIR -type d
//   bench copy MB    copy_file_set of four files, MB in all        vs  cp
//   bench cycle N [ROUNDS]  N launcher cycles (application, program, application
//                    again) vs the same programs started bare, in ROUNDS (10) alternating
//                    rounds, the median ratio reported (cycle_bench.cpp)
// Each prints both times, their ratio and this process's peak memory.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/cycle_bench.h"
#include "install/dirload/directory_walk.h"
#include "install/dirload/fact_file.h"
#include "install/flow/program.h"
#include "install/flow/session.h"
#include "install/transfer/copy_engine.h"
#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;

namespace {

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

fs::path temp_root() {
  std::string pattern = (fs::temp_directory_path() / "kelvo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::exit(1);
  return pattern;
}

// A tree of n folders, ten to a folder, breadth first.
void make_tree(const fs::path& root, int n) {
  std::vector<fs::path> level = {root};
  int made = 0;
  while (made < n) {
    std::vector<fs::path> next;
    for (const auto& dir : level)
      for (int k = 0; k < 10 && made < n; ++k, ++made) {
        fs::path child = dir / ("D" + std::to_string(k));
        fs::create_directory(child);
        next.push_back(child);
      }
    level = std::move(next);
  }
}

std::unique_ptr<platform::pc::Pc> pc_over(const fs::path& root) {
  auto profile = platform::pc::parse_profile("diskette A: a\ndrive C: c\ndrive D: d\nstart C:\\\n", root);
  fs::create_directories(root / "a");
  fs::create_directories(root / "c");
  return std::make_unique<platform::pc::Pc>(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
}

int bench_walk(int n) {
  const fs::path root = temp_root();
  fs::create_directories(root / "d");
  make_tree(root / "d", n);
  auto pc = pc_over(root);
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  s.windows.open_window({95, 0x17, 0x17, "Loading Directories", 12, 18, 3, 40});
  std::size_t bytes = 0;
  const double ours = seconds([&] {
    install::dirload::load_one_drive(s, "D:\\", 0x78);
    bytes = install::dirload::write_facts(s.db).size();
  });
  const double peer = seconds([&] {
    std::system(("find '" + (root / "d").string() + "' -type d > /dev/null").c_str());
  });
  std::printf("walk %d folders: %.3f s (brolk.dba line %zu bytes), find -type d %.3f s, ratio %.2f, peak %ld KB\n", n,
              ours, bytes, peer, ours / peer, peak_kb());
  fs::remove_all(root);
  return 0;
}

int bench_copy(int megabytes) {
  const fs::path root = temp_root();
  fs::create_directories(root / "a");
  std::vector<std::string> names;
  const std::string block(1 << 20, 'k');
  for (int f = 0; f < 4; ++f) {
    names.push_back("BIG" + std::to_string(f) + ".DAT");
    std::ofstream out(root / "a" / names.back(), std::ios::binary);
    for (int m = 0; m < megabytes / 4; ++m) out << block;
  }
  auto pc = pc_over(root);
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  std::system("sync");
  const double ours = seconds([&] { install::transfer::copy_file_set(s, names, 0x78, 0x17, "A:\\"); });
  fs::create_directories(root / "cp");
  std::system("sync");
  const double peer = seconds([&] {
    std::system(("cp '" + (root / "a").string() + "'/* '" + (root / "cp").string() + "'").c_str());
  });
  std::printf("copy %d MB: copy_file_set %.3f s, cp %.3f s, ratio %.2f, peak %ld KB\n", megabytes, ours, peer,
              ours / peer, peak_kb());
  fs::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int size = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "walk" && size > 0) return bench_walk(size);
  if (what == "copy" && size > 0) return bench_copy(size);
  if (what == "cycle" && size > 0) return bench::bench_cycle(size, argc > 3 ? std::max(1, std::atoi(argv[3])) : 10);
  std::fprintf(stderr, "usage: bench walk FOLDERS | bench copy MEGABYTES | bench cycle COUNT [ROUNDS]\n");
  return 2;
}
