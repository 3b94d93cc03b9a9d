// LHA.EXE on drive Z: against a small program over liblhasa's own reader and
// extractor, each side a whole process, alternately: LHA.EXE started alone, and the
// installer's extraction screen (its window, the archiver's lines printed into it,
// COMMAND.COM starting LHA for each of the System Disk's three archives), presented to
// the console of a run with a key script and no terminal, and to a terminal's. The members
// are small (100 to 3,000 bytes), so what a member costs beyond its bytes is what is
// measured. The same members go in twice: stored (-lh0-), and compressed with lh5 by
// the lha command.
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
#include "install/flow/critical_dialog.h"
#include "install/program.h"
#include "install/screen/furniture.h"
#include "install/transfer/archives.h"
#include "platform/console/headless_console.h"
#include "platform/console/key_script_console.h"
#include "platform/console/terminal_console.h"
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

int lha_screen_once(const fs::path& root, const std::string& diskette, ScreenConsole how) {
  const std::string profile = "diskette A: " + diskette +
                              "\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  // As in a run with a key script and no terminal, the script going on past this screen
  // with its next key or with a wait for the next screen's text (a recorded script);
  // or as a person's run on a terminal.
  std::unique_ptr<platform::console::Console> console;
  if (how == ScreenConsole::terminal)
    console = std::make_unique<platform::console::TerminalConsole>();
  else
    console = std::make_unique<platform::console::KeyScriptConsole>(
        platform::console::parse_key_script(
            how == ScreenConsole::script_waiting ? "wait 3600 \"NEVER ON THE SCREEN\"\n" : "Enter\n", "bench"),
        std::make_unique<platform::console::HeadlessConsole>(), false);
  platform::pc::Pc pc(platform::pc::parse_profile(profile, root), std::move(console));
  // The installer as it stands when it comes to the System Disk's archives: its
  // colours, its title frame, break polled, its critical-error handler.
  install::Session s(pc.services());
  install::CriticalHandlerScope critical_handler(s);
  s.sys.machine.set_break_mode(platform::BreakMode::polled);
  install::prepare_colours(s);
  install::screen::Ui ui = s.ui();
  install::screen::draw_title_frame(ui);
  const bool unpacked = install::transfer::unpack_archives(s, "C:\\KELV");
  pc.shutdown();  // as every run ends: the console ends with the last screen
  return unpacked ? 0 : 1;
}

namespace {

// One extraction's times, each side a whole process.
struct LhaSides {
  Pair exec, screen, terminal;  // LHA.EXE alone, the installer's screen (scripted, on a terminal); against liblhasa
  Pair exec_wait, screen_wait;  // with a key script's wait pending, against the same without
};

void print_row(const char* what, const Pair& p) {
  std::printf("  %-58s %8.1f %8.1f   %s\n", what, 1000 * p.ours, 1000 * p.peer, p.ratio_text().c_str());
}

}  // namespace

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
    // The first member is the one the installer looks for once the archives are unpacked.
    if (k == 0) std::snprintf(name, sizeof name, "GANTREX.EXE");
    else std::snprintf(name, sizeof name, "F%05d.TXT", k);
    list.push_back({name, text.make(100 + rng() % 2901)});
    names.push_back(name);
    std::ofstream(root / "src" / name, std::ios::binary) << list.back().data;
  }
  std::ofstream(root / "a" / "STORED.LZH", std::ios::binary) << test_support::lzh_archive(list);
  lha_add(root / "src", root / "a" / "LH5.LZH", names);
  // The installer's screen unpacks three archives from the System Disk: the measured
  // one as GANTREX.LZH, and the two others with one small program each.
  const std::vector<test_support::LzhMember> findorax = {{"FINDORAX.EXE", text.make(1500)}};
  const std::vector<test_support::LzhMember> tz = {{"TZ.EXE", text.make(1500)}};
  for (const char* kind : {"stored", "lh5"}) {
    const fs::path disk = root / (std::string("system-") + kind);
    fs::create_directories(disk);
    fs::copy_file(root / "a" / (kind == std::string("lh5") ? "LH5.LZH" : "STORED.LZH"), disk / "GANTREX.LZH");
    std::ofstream(disk / "FINDORAX.LZH", std::ios::binary) << test_support::lzh_archive(findorax);
    std::ofstream(disk / "TZ.LZH", std::ios::binary) << test_support::lzh_archive(tz);
  }
  const fs::path exec_out = root / "c" / "OUT", screen_out = root / "c" / "KELV", peer_out = root / "peer";
  auto fresh = [](const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    settle();
  };
  auto expect_files = [](const fs::path& dir, std::size_t n, const char* who) {
    if (count_files(dir) != n) {
      std::fprintf(stderr, "%s left %zu files, not %zu\n", who, count_files(dir), n);
      std::exit(1);
    }
  };
  const std::size_t n = static_cast<std::size_t>(members);
  constexpr int rounds = 11;
  std::printf("LHA extraction, %d members of 100-3000 B, whole processes, %d rounds with the order turned each round;\n"
              "times are medians in ms, the ratio the median of the rounds' own ratios (lowest-highest)\n",
              members, rounds);
  for (const std::string kind : {"stored", "lh5"}) {
    const std::string archive = kind == "lh5" ? "LH5.LZH" : "STORED.LZH";
    const std::string disk = "system-" + kind;
    const fs::path diskette = root / disk;
    auto exec = [&](bool wait) {
      return [&, wait] {
        fresh(exec_out);
        std::vector<std::string> argv = {self, "lha-once", root.string(), archive};
        if (wait) argv.push_back("wait");
        const double took = run_peer(argv);
        expect_files(exec_out, n, "LHA.EXE");
        return took;
      };
    };
    auto screen = [&](ScreenConsole how) {
      return [&, how] {
        fresh(screen_out);
        std::vector<std::string> argv = {self, "lha-screen-once", root.string(), disk};
        if (how == ScreenConsole::script_waiting) argv.push_back("wait");
        if (how == ScreenConsole::terminal) argv.push_back("terminal");
        const double took = how == ScreenConsole::terminal ? run_on_terminal(argv) : run_peer(argv);
        expect_files(screen_out, n + 2, "the installer's extraction screen");
        return took;
      };
    };
    auto bare = [&](std::vector<std::string> archives) {
      return [&, archives] {
        fresh(peer_out);
        std::vector<std::string> argv = {KELVO_LHA_PEER};
        argv.insert(argv.end(), archives.begin(), archives.end());
        argv.push_back(peer_out.string());
        return run_peer(argv);
      };
    };
    const auto three = bare({(diskette / "GANTREX.LZH").string(), (diskette / "FINDORAX.LZH").string(),
                             (diskette / "TZ.LZH").string()});
    const auto t = rotate_sides(rounds, {exec(false), bare({(root / "a" / archive).string()}),
                                         screen(ScreenConsole::script), screen(ScreenConsole::terminal), three});
    const auto w = rotate_sides(
        rounds, {exec(true), exec(false), screen(ScreenConsole::script_waiting), screen(ScreenConsole::script)});
    LhaSides sides{paired(t[0], t[1]), paired(t[2], t[4]), paired(t[3], t[4]), paired(w[0], w[1]),
                   paired(w[2], w[3])};
    for (const auto& m : list)  // a fast extraction counts only when it is right
      for (const fs::path& out : {exec_out, screen_out})
        if (contents(out / m.name) != m.data) {
          std::fprintf(stderr, "%s extracted %s of %s wrong\n", out == exec_out ? "LHA.EXE" : "the screen",
                       m.name.c_str(), archive.c_str());
          std::exit(1);
        }
    const auto packed = fs::file_size(root / "a" / archive);
    const std::string heading = kind + ", archive " + std::to_string(packed / 1024) + " KB:";
    std::printf("%-60s %8s %8s   ratio\n", heading.c_str(), "ours", "peer");
    print_row("LHA.EXE x alone vs liblhasa", sides.exec);
    print_row("the installer's extraction screen vs liblhasa (3 archives)", sides.screen);
    print_row("the same on an 80x25 terminal vs liblhasa (3 archives)", sides.terminal);
    print_row("LHA.EXE x, a key script's wait pending vs none", sides.exec_wait);
    print_row("the extraction screen, a wait pending vs none", sides.screen_wait);
  }
  if (std::getenv("BENCH_KEEP")) std::printf("kept %s\n", root.c_str());  // for strace and perf
  else fs::remove_all(root);
  return 0;
}

}  // namespace bench
