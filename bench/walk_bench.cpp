// The directory walk and save against find -type d on trees shaped the way users'
// disks are: fan-outs with upper, mixed and lower-case names, flat folders, and a
// quarter of the folders in one wide mixed-case folder. Accented names are among them.
#include "bench/walk_bench.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "bench/bench_support.h"
#include "install/dirload/directory_walk.h"
#include "install/program.h"
#include "install/flow/session.h"
#include "install/transfer/file_ops.h"
#include "platform/cp437.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

enum class Case { upper, mixed, lower };

// Host name of a folder: a short word and the number k, in the case asked for.
// Some words are accented, so the PC's table of capitals is met on every run.
std::string folder_name(std::string_view word, int k, bool lower) {
  std::string cp437 = std::string(word) + std::to_string(k);
  if (!lower) cp437 = platform::dos_upper(cp437);
  return platform::cp437_string_to_utf8(cp437);
}

class TreeMaker {
 public:
  explicit TreeMaker(Case c) : case_(c) {}
  void make(const fs::path& dir, int k) {
    static const char* const words[] = {"src", "doc", "eml", "img", "bin", "tmp", "m\xA3s", "cr\x8A", "\x9B", "\x83"};
    const bool lower = case_ == Case::lower || (case_ == Case::mixed && rng_() % 10 < 3);
    fs::create_directory(dir / folder_name(words[rng_() % 10], k, lower));
  }
  // Breadth first, each folder holding `fan` children (5 to 15 when fan is 0).
  int fan_out(const fs::path& root, int n, int fan) {
    std::vector<fs::path> level = {root};
    int made = 0;
    while (made < n && !level.empty()) {
      std::vector<fs::path> next;
      for (const auto& dir : level) {
        const int children = fan ? fan : 5 + static_cast<int>(rng_() % 11);
        for (int k = 0; k < children && made < n; ++k, ++made) {
          if (fan) {
            fs::create_directory(dir / ("D" + std::to_string(k)));
          } else {
            make(dir, k);
          }
        }
        for (const auto& e : fs::directory_iterator(dir)) next.push_back(e.path());
      }
      level = std::move(next);
    }
    return made;
  }
  int flat(const fs::path& dir, int n) {
    for (int k = 0; k < n; ++k) fs::create_directory(dir / folder_name("f", k, case_ == Case::lower));
    return n;
  }

 private:
  Case case_;
  std::mt19937 rng_{1994};
};

struct Shape {
  const char* label;
  std::function<int(const fs::path&, int)> make;  // the number of folders made
};

std::vector<Shape> shapes() {
  return {
      {"fan-out 10, D0-D9", [](const fs::path& d, int n) { return TreeMaker(Case::upper).fan_out(d, n, 10); }},
      {"fan-out ~10, 30% lower", [](const fs::path& d, int n) { return TreeMaker(Case::mixed).fan_out(d, n, 0); }},
      {"fan-out ~10, lower", [](const fs::path& d, int n) { return TreeMaker(Case::lower).fan_out(d, n, 0); }},
      {"flat, upper", [](const fs::path& d, int n) { return TreeMaker(Case::upper).flat(d, n); }},
      {"flat, lower", [](const fs::path& d, int n) { return TreeMaker(Case::lower).flat(d, n); }},
      {"a quarter in one mixed", [](const fs::path& d, int n) {
         fs::create_directory(d / "Mail");
         TreeMaker wide(Case::mixed);
         for (int k = 0; k < n / 4; ++k) wide.make(d / "Mail", k);
         return 1 + n / 4 + TreeMaker(Case::mixed).fan_out(d, n - 1 - n / 4, 0);
       }},
  };
}

struct WalkResult {
  double seconds = 0;
  long folders = 0;        // below the root
  long distinct_paths = 0;
  long line_bytes = 0;
  long memory_kb = 0;      // peak growth over the PC at rest
};

WalkResult parse_result(const std::string& text) {
  WalkResult r;
  std::istringstream in(text);
  in >> r.seconds >> r.folders >> r.distinct_paths >> r.line_bytes >> r.memory_kb;
  if (!in) {
    std::fprintf(stderr, "walk-once said: %s\n", text.c_str());
    std::exit(1);
  }
  return r;
}

// The peak resident memory of this process image in KB (getrusage would count the
// process that started it too, until its own peak passes that).
long memory_peak_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int walk_once(const fs::path& root, const std::string& folder) {
  auto pc = pc_over(root, folder);
  std::ofstream(root / "c" / "BROLK.DBA", std::ios::binary).put('\n');
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  s.windows.open_window({95, 0x17, 0x17, "Loading Directories", 12, 18, 3, 40});
  const long at_rest = memory_peak_kb();
  const double took = seconds([&] {
    install::dirload::load_one_drive(s, "D:\\", 0x78);
    install::transfer::change_dir(s.sys.dos, "C:\\");
    install::transfer::change_dir(s.sys.dos, "C:");
    install::dirload::save_directory_database(s, 1);
  });
  const long memory = memory_peak_kb() - at_rest;
  long folders = -1;
  std::set<std::string> paths;
  std::vector<const install::TreeList*> open;
  for (const auto& t : s.db.trees) open.push_back(&t);
  while (!open.empty()) {
    const install::TreeList* list = open.back();
    open.pop_back();
    for (const auto& t : *list) {
      ++folders;
      paths.insert(t.path);
      open.push_back(&t.children);
    }
  }
  std::printf("%.6f %ld %ld %ld %ld\n", took, folders, static_cast<long>(paths.size()) - 1,
              static_cast<long>(fs::file_size(root / "c" / "BROLK.DBA")), memory);
  return 0;
}

int bench_walk(const std::vector<int>& sizes) {
  const fs::path root = temp_root();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  bool all_found = true;
  std::printf("%-24s %8s %9s %9s %6s %10s %9s\n", "walk + save vs find", "folders", "ours s", "find s", "ratio",
              "line B", "memory KB");
  const char* only = std::getenv("BENCH_SHAPE");  // a part of a shape's label: that shape alone
  for (const Shape& shape : shapes()) {
    if (only && std::string_view(shape.label).find(only) == std::string_view::npos) continue;
    for (int n : sizes) {
      const std::string folder = "tree";
      fs::create_directories(root / folder);
      const int made = shape.make(root / folder, n);
      const int rounds = n > 50000 ? 3 : 5;
      WalkResult last;
      run_peer({"find", (root / folder).string(), "-type", "d"});  // both start from a warm cache
      const Pair p = alternate(
          rounds,
          [&] {
            std::string out;
            run_peer({self, "walk-once", root.string(), folder}, &out);
            last = parse_result(out);
            if (last.folders != made || last.distinct_paths != made) all_found = false;
            return last.seconds;
          },
          [&] { return run_peer({"find", (root / folder).string(), "-type", "d"}); });
      std::printf("%-24s %8d %9.3f %9.3f %6.2f %10ld %9ld%s\n", shape.label, made, p.ours, p.peer, p.ours / p.peer,
                  last.line_bytes, last.memory_kb,
                  last.folders == made && last.distinct_paths == made ? "" : "  WRONG: walk found another tree");
      std::fflush(stdout);
      fs::remove_all(root / folder);
    }
  }
  fs::remove_all(root);
  return all_found ? 0 : 1;
}

}  // namespace bench
