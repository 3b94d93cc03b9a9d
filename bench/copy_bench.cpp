// copy_file_set of a diskette's files against cp, run alternately several times, each
// side as a whole process (ours starts a PC and copies, cp starts and copies). The
// files are a mixed set: four large ones and many small ones, as an installation's
// diskettes hold, stamped in the past as files on a diskette are. Beside cp, the floor:
// a bare program making the steps ours keeps on purpose (copy_floor.cpp).
#include "bench/copy_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "install/program.h"
#include "install/flow/session.h"
#include "install/transfer/copy_engine.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Four large files of megabytes / 4 each, and small ones of 100 bytes to 64 KB.
void make_source(const fs::path& dir, int files, int megabytes) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::mt19937 rng(448);
  const std::string block(1 << 20, 'k');
  for (int f = 0; f < files; ++f) {
    const bool big = f < 4;
    const std::string name = big ? "BIG" + std::to_string(f) + ".DAT" : "F" + std::to_string(f) + ".TXT";
    {
      std::ofstream out(dir / name, std::ios::binary);
      if (big) {
        for (int m = 0; m < megabytes / 4; ++m) out << block;
      } else {
        out << block.substr(0, 100 + rng() % 65436);
      }
    }
    fs::last_write_time(dir / name, past);
  }
}

long vm_hwm_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int copy_once(const fs::path& root, std::vector<std::string> names) {
  if (names.empty()) names = names_in(root / "a");
  auto pc = pc_over(root);
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  install::transfer::copy_file_set(s, names, 0x78, 0x17, "A:\\");
  std::printf("%ld\n", vm_hwm_kb());
  return 0;
}

int make_copy_set(const fs::path& root, int files, int megabytes) {
  make_source(root / "a", files, megabytes);
  fs::create_directories(root / "c");
  fs::create_directories(root / "cp");
  return 0;
}

int bench_copy(const std::vector<int>& file_counts, int megabytes) {
  const fs::path root = temp_root();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("%-34s %9s %9s %-21s %9s %-21s %10s\n", "copy_file_set vs cp (processes)", "ours s", "cp s", "vs cp",
              "floor s", "vs floor", "memory KB");
  for (int files : file_counts) {
    make_source(root / "a", files, megabytes);
    const auto names = names_in(root / "a");
    fs::create_directories(root / "c");
    fs::create_directories(root / "cp");
    auto clear = [&](const fs::path& dir) {
      for (const auto& n : names) fs::remove(dir / n);
      settle();
    };
    long memory = 0;
    auto ours = [&] {
      clear(root / "c");
      std::string out;
      std::vector<std::string> argv = {self, "copy-once", root.string()};
      argv.insert(argv.end(), names.begin(), names.end());
      const double took = run_peer(argv, &out);
      memory = std::atol(out.c_str());
      if (names_in(root / "c") != names) {
        std::fprintf(stderr, "copy-once left another folder than the source\n");
        std::exit(1);
      }
      return took;
    };
    auto peer = [&] {
      clear(root / "cp");
      // cp keeps the stamps, as the copy loop does.
      std::vector<std::string> argv = {"cp", "--preserve=timestamps"};
      for (const auto& n : names) argv.push_back((root / "a" / n).string());
      argv.push_back((root / "cp").string());
      return run_peer(argv);
    };
    // A set just written is slow to copy for a while, on both sides alike: a run of
    // each, untimed, goes first.
    auto floor = [&] {
      clear(root / "floor");
      std::vector<std::string> argv = {KELVO_COPY_FLOOR, (root / "floor").string()};
      for (const auto& n : names) argv.push_back((root / "a" / n).string());
      return run_peer(argv);
    };
    fs::create_directories(root / "floor");
    ours();
    peer();
    floor();
    if (names_in(root / "floor") != names) {
      std::fprintf(stderr, "the floor copy left another folder than the source\n");
      std::exit(1);
    }
    const std::vector<Pair> pairs = alternate(9, ours, {peer, floor});
    const Pair& p = pairs[0];
    clear(root / "c");
    clear(root / "cp");
    clear(root / "floor");
    std::printf("%5d files (4 x %d MB + small)       %9.3f %9.3f %s %9.3f %s %10ld\n", files, megabytes / 4, p.ours,
                p.peer, p.ratio_text().c_str(), pairs[1].peer, pairs[1].ratio_text().c_str(), memory);
    std::fflush(stdout);
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
