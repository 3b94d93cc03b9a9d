// The directory walk and save against find on trees shaped the way users' disks are:
// fan-outs with upper, mixed and lower-case names, flat folders, a quarter of the
// folders in one wide mixed-case folder, chains as deep as DOS goes (against
// find -type d), and folders holding files (against find -printf '%y %s %T@', which
// stats every entry as a DOS find must). Accented names are among them. Beside the
// times: the walk's peak resident memory against the brolk.dba it wrote, whole and
// above the program's own base (the same walk over an empty tree, in the same run).
// Beside find, the floor: a bare program that only opens each folder, reads its
// entries with getdents64 and closes it (walk_floor.cpp), in the same rounds.
#include "bench/walk_bench.h"

#include <algorithm>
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
  bool files = false;  // its folders hold files: the peer stats every entry, as a DOS find must
};

// Folders in fan-outs of ten, each holding ten small files (at most 30,000 folders:
// the files are ten times as many).
int with_files(const fs::path& root, int n) {
  const int made = TreeMaker(Case::upper).fan_out(root, std::min(n, 30000), 10);
  std::vector<fs::path> dirs = {root};
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory()) dirs.push_back(e.path());
  for (const auto& dir : dirs)
    for (int k = 0; k < 10; ++k) std::ofstream(dir / ("FILE" + std::to_string(k) + ".TXT")) << "data";
  return made;
}

// Chains of single-letter folders 25 deep (as deep as DOS's 63 characters allow).
int deep(const fs::path& root, int n) {
  int made = 0;
  for (int chain = 0; made < n; ++chain) {
    fs::path dir = root / ("C" + std::to_string(chain));
    fs::create_directory(dir);
    ++made;
    for (int level = 1; level < 25 && made < n; ++level, ++made) {
      dir /= std::string(1, static_cast<char>('A' + level % 26));
      fs::create_directory(dir);
    }
  }
  return made;
}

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
      {"deep, 25 levels", deep},
      {"fan-out 10, 10 files each", with_files, true},
  };
}

struct WalkResult {
  double seconds = 0;
  long folders = 0;        // below the root
  long distinct_paths = 0;
  long line_bytes = 0;
  long memory_kb = 0;      // the process's peak resident memory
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

int walk_once(const fs::path& root, const std::string& folder, bool check) {
  auto pc = pc_over(root, folder);
  std::ofstream(root / "c" / "BROLK.DBA", std::ios::binary).put('\n');
  install::Session s(pc->services());
  install::prepare_colours(s);
  s.windows.open_window({2, 0x17, 0x17, "Kelvo Install", 5, 5, 15, 70});
  s.windows.open_window({95, 0x17, 0x17, "Loading Directories", 12, 18, 3, 40});
  const double took = seconds([&] {
    install::dirload::load_one_drive(s, "D:\\", 0x78);
    install::transfer::change_dir(s.sys.dos, "C:\\");
    install::transfer::change_dir(s.sys.dos, "C:");
    install::dirload::save_directory_database(s, 1);
  });
  const long memory = memory_peak_kb();
  // The paths are told apart only in the run that checks the walk: the timed runs
  // count the folders alone, so the harness's own work stays out of their times.
  long folders = -1;
  std::set<std::string> paths;
  for (const auto& trees : s.db.trees) {
    install::Trees::Reader r(trees);
    for (auto step = r.next(); step != install::Trees::Reader::Step::done; step = r.next()) {
      if (step != install::Trees::Reader::Step::begin) continue;
      ++folders;
      if (check) paths.insert(r.path());
    }
  }
  std::printf("%.6f %ld %ld %ld %ld\n", took, folders, check ? static_cast<long>(paths.size()) - 1 : folders,
              static_cast<long>(fs::file_size(root / "c" / "BROLK.DBA")), memory);
  return 0;
}

int bench_walk(const std::vector<int>& sizes) {
  const fs::path root = temp_root();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  bool all_found = true;
  // The program's own base (libraries, code): the same walk and save over an empty tree.
  long base_kb = 0;
  {
    fs::create_directories(root / "empty");
    std::string out;
    run_peer({self, "walk-once", root.string(), "empty"}, &out);
    base_kb = parse_result(out).memory_kb;
    fs::remove_all(root / "empty");
  }
  std::printf("%-26s %8s %9s %9s %-21s %9s %-21s %10s %9s %6s %9s %6s\n", "walk + save vs find (procs)", "folders",
              "ours s", "find s", "vs find", "floor s", "vs floor", "dba B", "peak KB", "x dba", "> base KB", "x dba");
  const char* only = std::getenv("BENCH_SHAPE");  // a part of a shape's label: that shape alone
  for (const Shape& shape : shapes()) {
    if (only && std::string_view(shape.label).find(only) == std::string_view::npos) continue;
    for (int n : sizes) {
      const std::string folder = "tree";
      fs::create_directories(root / folder);
      const int made = shape.make(root / folder, n);
      const int rounds = n > 50000 ? 3 : 5;
      WalkResult last;
      const std::vector<std::string> find =
          shape.files ? std::vector<std::string>{"find", (root / folder).string(), "-printf", "%y %s %T@\n"}
                      : std::vector<std::string>{"find", (root / folder).string(), "-type", "d"};
      run_peer(find);  // both start from a warm cache
      {
        // One untimed run checks that the walk found every folder under a path of its own.
        std::string out;
        run_peer({self, "walk-once", root.string(), folder, "check"}, &out);
        const WalkResult checked = parse_result(out);
        if (checked.folders != made || checked.distinct_paths != made) all_found = false;
      }
      {
        // The floor finds every folder too, or its time says nothing.
        std::string out;
        run_peer({KELVO_WALK_FLOOR, (root / folder).string()}, &out);
        if (std::atol(out.c_str()) != made) {
          std::fprintf(stderr, "the floor walk found %s folders, not %d\n", out.c_str(), made);
          std::exit(1);
        }
      }
      const std::vector<Pair> pairs = alternate(
          rounds,
          [&] {
            std::string out;
            // The whole process, as find's is timed.
            const double took = run_peer({self, "walk-once", root.string(), folder}, &out);
            last = parse_result(out);
            if (last.folders != made || last.distinct_paths != made) all_found = false;
            return took;
          },
          {[&] { return run_peer(find); },
           [&] {
             std::string out;  // captured as ours is
             return run_peer({KELVO_WALK_FLOOR, (root / folder).string()}, &out);
           }});
      const Pair& p = pairs[0];
      const Pair& floor = pairs[1];
      const double dba = static_cast<double>(std::max(1L, last.line_bytes));
      const long above = last.memory_kb - base_kb;
      std::printf("%-26s %8d %9.3f %9.3f %s %9.3f %s %10ld %9ld %6.2f %9ld %6.2f%s\n", shape.label, made, p.ours,
                  p.peer, p.ratio_text().c_str(), floor.peer, floor.ratio_text().c_str(), last.line_bytes, last.memory_kb, static_cast<double>(last.memory_kb) * 1024 / dba,
                  above, static_cast<double>(above) * 1024 / dba,
                  last.folders == made && last.distinct_paths == made ? "" : "  WRONG: walk found another tree");
      std::fflush(stdout);
      fs::remove_all(root / folder);
    }
  }
  std::printf("(> base: the peak above that of the same walk and save over an empty tree, %ld KB)\n", base_kb);
  fs::remove_all(root);
  return all_found ? 0 : 1;
}

}  // namespace bench
