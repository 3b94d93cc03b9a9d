// LHA.EXE on drive Z: against a small program over liblhasa's own reader and
// extractor, each side a whole process, alternately; the members are small (100 to
// 3,000 bytes), so what a member costs beyond its bytes is what is measured. The same
// members go in twice: stored (-lh0-), and compressed with lh5 by the lha command.
#include "bench/lha_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/console/headless_console.h"
#include "platform/console/key_script_console.h"
#include "tests/support/lzh_writer.h"

extern char** environ;

namespace bench {
namespace fs = std::filesystem;

namespace {

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text that compresses as prose and source do: words of a vocabulary drawn with
// Zipf-like frequencies, in lines with punctuation. lh5 takes it to about half.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : rng_(seed) {
    static const char* const syllables[] = {"ra", "mon", "te", "vik", "lo", "sa", "dre", "pul", "in", "ca",
                                            "to", "ber", "el", "nu", "fos", "ge", "ha", "ti", "wor", "ys"};
    for (int w = 0; w < 600; ++w) {
      std::string word;
      for (int s = 1 + static_cast<int>(rng_() % 3); s > 0; --s) word += syllables[rng_() % 20];
      words_.push_back(word);
    }
  }
  std::string make(std::size_t size) {
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
      // Zipf-like: the cube of a uniform draw favours the first words.
      const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
      const std::string& word = words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
      text += word;
      line += word.size();
      const unsigned mark = rng_() % 16;
      if (mark == 0) text += ".", ++line;
      else if (mark == 1) text += ",", ++line;
      if (line > 60 + rng_() % 12) text += "\r\n", line = 0;
      else text += ' ', ++line;
    }
    text.resize(size);
    return text;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

// The lha command adding every file of folder (compressed with lh5, its default) to
// archive; it runs in the folder, so the members' names have no folder part.
void lha_add(const fs::path& folder, const fs::path& archive, const std::vector<std::string>& names) {
  std::vector<std::string> argv = {"lha", "aq", archive.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 1;
  if (posix_spawnp(&pid, "lha", &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0 || !fs::exists(archive)) {
    std::fprintf(stderr, "lha a failed (is the lha command installed?)\n");
    std::exit(1);
  }
}

}  // namespace

int lha_once(const fs::path& root, const std::string& archive, bool wait_pending) {
  // A key script's wait for a text that never shows looks at every line printed.
  std::unique_ptr<platform::console::Console> console;
  if (wait_pending)
    console = std::make_unique<platform::console::KeyScriptConsole>(
        platform::console::parse_key_script("wait 3600 \"NEVER ON THE SCREEN\"\n", "bench"),
        std::make_unique<platform::console::HeadlessConsole>(), false);
  auto pc = pc_over(root, "d", std::move(console));
  pc->services().dos.resize_own_block(0x1000);  // room for the child, as the installer leaves it
  const uint8_t status = pc->services().dos.exec("Z:\\LHA.EXE", " x A:\\" + archive + " C:\\OUT\\ -m -c");
  return status;
}

int bench_lha(int members) {
  const fs::path root = temp_root();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::create_directories(root / "a");
  fs::create_directories(root / "src");
  std::vector<test_support::LzhMember> list;
  std::vector<std::string> names;
  std::mt19937 rng(2000);
  TextMaker text(2000);
  for (int k = 0; k < members; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", k);
    list.push_back({name, text.make(100 + rng() % 2901)});
    names.push_back(name);
    std::ofstream(root / "src" / name, std::ios::binary) << list.back().data;
  }
  std::ofstream(root / "a" / "STORED.LZH", std::ios::binary) << test_support::lzh_archive(list);
  lha_add(root / "src", root / "a" / "LH5.LZH", names);
  const fs::path ours_out = root / "c" / "OUT", peer_out = root / "peer";
  auto fresh = [](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    settle();
  };
  for (const std::string archive : {"STORED.LZH", "LH5.LZH"}) {
    const Pair p = alternate(
        7,
        [&] {
          fresh(ours_out);
          const double took = run_peer({self, "lha-once", root.string(), archive});
          if (count_files(ours_out) != static_cast<std::size_t>(members)) {
            std::fprintf(stderr, "LHA.EXE left %zu files\n", count_files(ours_out));
            std::exit(1);
          }
          return took;
        },
        [&] {
          fresh(peer_out);
          return run_peer({KELVO_LHA_PEER, (root / "a" / archive).string(), peer_out.string()});
        });
    const Pair w = alternate(
        7,
        [&] {
          fresh(ours_out);
          return run_peer({self, "lha-once", root.string(), archive, "wait"});
        },
        [&] {
          fresh(ours_out);
          return run_peer({self, "lha-once", root.string(), archive});
        });
    std::printf("LHA.EXE x (%s) with a key script's wait pending: %.3f s, without %.3f s, ratio %s\n",
                archive == "LH5.LZH" ? "lh5" : "stored", w.ours, w.peer, w.ratio_text().c_str());
    for (const auto& m : list)  // a fast extraction counts only when it is right
      if (contents(ours_out / m.name) != m.data) {
        std::fprintf(stderr, "LHA.EXE extracted %s of %s wrong\n", m.name.c_str(), archive.c_str());
        std::exit(1);
      }
    const auto packed = fs::file_size(root / "a" / archive);
    std::printf("LHA.EXE x, %d members of 100-3000 B (%s, archive %ju KB), processes: ours %.3f s, liblhasa %.3f s, ratio %s\n",
                members, archive == "LH5.LZH" ? "lh5" : "stored", static_cast<uintmax_t>(packed / 1024), p.ours, p.peer,
                p.ratio_text().c_str());
  }
  if (std::getenv("BENCH_KEEP")) std::printf("kept %s\n", root.c_str());  // for strace and perf
  else fs::remove_all(root);
  return 0;
}

}  // namespace bench
