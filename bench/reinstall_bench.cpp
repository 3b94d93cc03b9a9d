// Reinstalling against installing: the same whole installation from the four sample
// diskettes (as folders), once over the C: the run before left complete, once onto an
// empty C:. Only the installer's run is timed; the disk is settled before each.
#include "bench/reinstall_bench.h"

#include <cstdio>
#include <fstream>

#include "bench/bench_support.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

double install_onto(const fs::path& root, bool empty_c) {
  const fs::path c = root / "c";
  if (empty_c) {
    fs::remove_all(c);
    fs::create_directories(c);
    std::ofstream(c / "IO.SYS");
    // The user's own start-up files, which the installation rewrites and backs up.
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "@echo off\r\n\r\npath c:\\dos\r\n";
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << "files=10\r\n";
  }
  const double s = time_whole_installation(root);
  if (s < 0) {
    std::fprintf(stderr, "the installation %s did not complete\n", empty_c ? "onto an empty C:" : "over C:");
    std::exit(1);
  }
  return s;
}

}  // namespace

int bench_reinstall(int rounds) {
  const fs::path root = temp_root();
  fs::copy(fs::path(KELVO_DISKETTES_DIR), root / "disks", fs::copy_options::recursive);
  install_onto(root, true);  // the first installation, for the first reinstallation
  const Pair p = alternate(rounds, [&] { return install_onto(root, false); }, [&] { return install_onto(root, true); });
  std::printf("reinstall over C: vs install onto an empty C:, median of %d alternating: %.4f s vs %.4f s, ratio %s\n",
              rounds, p.ours, p.peer, p.ratio_text().c_str());
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
