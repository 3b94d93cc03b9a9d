// copy_file_set of four files against cp, run alternately several times; the source
// files carry a stamp in the past, as files on a diskette do.
#include "bench/copy_bench.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "bench/bench_support.h"
#include "install/program.h"
#include "install/flow/session.h"
#include "install/transfer/copy_engine.h"

namespace bench {
namespace fs = std::filesystem;

int bench_copy(int megabytes) {
  const fs::path root = temp_root();
  fs::create_directories(root / "a");
  std::vector<std::string> names;
  const std::string block(1 << 20, 'k');
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (int f = 0; f < 4; ++f) {
    names.push_back("BIG" + std::to_string(f) + ".DAT");
    {
      std::ofstream out(root / "a" / names.back(), std::ios::binary);
      for (int m = 0; m < megabytes / 4; ++m) out << block;
    }
    fs::last_write_time(root / "a" / names.back(), past);
  }
  auto pc = pc_over(root);
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  fs::create_directories(root / "cp");
  auto clear = [&](const fs::path& dir) {
    for (const auto& n : names) fs::remove(dir / n);
    settle();
  };
  const Pair p = alternate(
      5,
      [&] {
        clear(root / "c");
        return seconds([&] { install::transfer::copy_file_set(s, names, 0x78, 0x17, "A:\\"); });
      },
      [&] {
        clear(root / "cp");
        std::vector<std::string> argv = {"cp"};
        for (const auto& n : names) argv.push_back((root / "a" / n).string());
        argv.push_back((root / "cp").string());
        return run_peer(argv);
      });
  std::printf("copy %d MB, median of 5 alternating: copy_file_set %.3f s, cp %.3f s, ratio %.2f, peak %ld KB\n",
              megabytes, p.ours, p.peer, p.ours / p.peer, peak_kb());
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
