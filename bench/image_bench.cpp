#include "bench/image_bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/bench_support.h"
#include "tests/support/scripted_console.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

// The bytes this process has read so far (read, pread and the like).
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// One whole installation onto a fresh C: folder, the diskettes as folders or images.
double install_once(const fs::path& root, bool images) {
  const fs::path c = root / "c";
  fs::remove_all(c);
  fs::create_directories(c);
  std::ofstream(c / "IO.SYS");
  const double s = time_whole_installation(root, images ? ".img" : "");
  if (s < 0) {
    std::fprintf(stderr, "the installation from the %s did not complete\n", images ? "images" : "folders");
    std::exit(1);
  }
  return s;
}

}  // namespace

int bench_images(int rounds) {
  const fs::path root = temp_root();
  fs::copy(fs::path(KELVO_DISKETTES_DIR), root / "disks", fs::copy_options::recursive);
  const Pair p = alternate(rounds, [&] { return install_once(root, true); }, [&] { return install_once(root, false); });
  std::printf("install from 4 images vs 4 folders, median of %d alternating: %.3f s vs %.3f s, ratio %s, peak %ld KB\n",
              rounds, p.ours, p.peer, p.ratio_text().c_str(), peak_kb());
  // Every file of the System Disk image read through DOS, against the image's size.
  const fs::path image = root / "disks" / "system.img";
  {
    const std::string profile = "diskette A: disks/system.img\ndrive C: c\nstart A:\\\n";
    platform::pc::Pc pc(platform::pc::parse_profile(profile, root), std::make_unique<platform::console::ScriptedConsole>());
    platform::Dos& dos = pc.dos();
    const long long before = bytes_read();
    long long payload = 0;
    platform::FindState st;
    std::vector<uint8_t> buf(32 * 1024);
    for (auto e = dos.find_first("A:\\*.*", 0, st);; e = dos.find_next(st)) {
      const int h = dos.open("A:\\" + e.name, {});
      for (std::size_t n; (n = dos.read(h, buf)) > 0;) payload += static_cast<long long>(n);
      dos.close(h);
      if (!st.more()) break;
    }
    for (int again = 0; again < 3; ++again) {  // read again: the blocks are cached
      const int h = dos.open("A:\\GANTREX.LZH", {});
      while (dos.read(h, buf) > 0) {
      }
      dos.close(h);
    }
    const long long image_reads = bytes_read() - before;
    std::printf("reading every file of system.img (%lld bytes) and GANTREX.LZH 3 times more: %lld bytes read from the "
                "host, the image is %lld bytes (ratio %.2f)\n",
                payload, image_reads, static_cast<long long>(fs::file_size(image)),
                static_cast<double>(image_reads) / static_cast<double>(fs::file_size(image)));
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace bench
