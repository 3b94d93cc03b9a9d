// LHA.EXE on drive Z: against a small program over liblhasa's own reader and
// extractor, each side a whole process, alternately; the members are small (100 to
// 3,000 bytes), so what a member costs beyond its bytes is what is measured.
#include "bench/lha_bench.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/lzh_writer.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

}  // namespace

int lha_once(const fs::path& root) {
  auto pc = pc_over(root);
  pc->services().dos.resize_own_block(0x1000);  // room for the child, as the installer leaves it
  const uint8_t status = pc->services().dos.exec("Z:\\LHA.EXE", " x A:\\BENCH.LZH C:\\OUT\\ -m -c");
  return status;
}

int bench_lha(int members) {
  const fs::path root = temp_root();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::create_directories(root / "a");
  std::vector<test_support::LzhMember> list;
  std::mt19937 rng(2000);
  for (int k = 0; k < members; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", k);
    std::string data(100 + rng() % 2901, ' ');
    for (char& c : data) c = static_cast<char>('a' + rng() % 26);
    list.push_back({name, data});
  }
  std::ofstream(root / "a" / "BENCH.LZH", std::ios::binary) << test_support::lzh_archive(list);
  const fs::path ours_out = root / "c" / "OUT", peer_out = root / "peer";
  auto fresh = [](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    settle();
  };
  const Pair p = alternate(
      5,
      [&] {
        fresh(ours_out);
        const double took = run_peer({self, "lha-once", root.string()});
        if (count_files(ours_out) != static_cast<std::size_t>(members)) {
          std::fprintf(stderr, "LHA.EXE left %zu files\n", count_files(ours_out));
          std::exit(1);
        }
        return took;
      },
      [&] {
        fresh(peer_out);
        return run_peer({KELVO_LHA_PEER, (root / "a" / "BENCH.LZH").string(), peer_out.string()});
      });
  std::printf("LHA.EXE x, %d members of 100-3000 B (stored), processes: ours %.3f s, liblhasa %.3f s, ratio %.2f\n",
              members, p.ours, p.peer, p.ours / p.peer);
  if (std::getenv("BENCH_KEEP")) std::printf("kept %s\n", root.c_str());  // for strace and perf
  else fs::remove_all(root);
  return 0;
}

}  // namespace bench
