/*
 * Times work given as a function, a child process or a program on a pseudo-terminal, and reduces
 * the seconds to medians and ratios. rotate_sides runs the sides in turn and keeps a list of times
 * for each; paired joins two such lists round by round, and both forms of alternate are built from
 * these two. In run_peer and run_on_terminal a child that cannot start or exits with anything but
 * 0 ends the whole benchmark, so a returned time belongs to a run that succeeded. The rest sets up
 * a PC over host folders and times an installation on one.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>

#include "install/program.h"
#include "tests/support/install_keys.h"
#include "tests/support/scripted_console.h"

extern char** environ;

namespace bench {
namespace fs = std::filesystem;

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A high-water mark of this process alone: it never falls between runs, and children are not in
// it. Linux gives ru_maxrss in KB.
long peak_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// mkdtemp writes the chosen letters over the X's in place, so the pattern has to be a string of
// our own. The folder stays until the caller removes it.
fs::path temp_root() {
  std::string pattern = (fs::temp_directory_path() / "kelvo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::exit(1);
  return pattern;
}

std::unique_ptr<platform::pc::Pc> pc_over(const fs::path& root, const std::string& d_folder,
                                          std::unique_ptr<platform::console::Console> console) {
  auto profile = platform::pc::parse_profile(
      "diskette A: a\ndrive C: c\ndrive D: " + d_folder + "\nstart C:\\\n", root);
  fs::create_directories(root / "a");
  fs::create_directories(root / "c");
  fs::create_directories(root / d_folder);
  if (!console) console = std::make_unique<platform::console::ScriptedConsole>();
  return std::make_unique<platform::pc::Pc>(std::move(profile), std::move(console));
}

// Taken by value because it sorts. An even count averages the middle two: 10, 1, 3, 2 sorts to 1,
// 2, 3, 10 and gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double run_peer(const std::vector<std::string>& argv, std::string* captured) {
  std::vector<char*> args;
  // These pointers reach into argv's own strings, which therefore must stay unchanged until the
  // spawn has returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing is typed: a program that looks at a terminal sees none.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captured) {
    if (pipe(pipe_fds) != 0) std::exit(1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  if (captured) {
    // The parent's copy of the write end must go first: while it is open, the read loop would
    // never see the end of the output.
    close(pipe_fds[1]);
    char buf[4096];
    // Read to the end before waitpid, since a child that fills the pipe blocks until someone
    // reads. Text is added after whatever captured already holds.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) captured->append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return took;
}

Terminal start_on_terminal(const std::vector<std::string>& argv) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Terminal t;
  t.pid = ::forkpty(&t.fd, nullptr, nullptr, &size);
  if (t.pid < 0) std::exit(1);
  // In the child, _exit skips the exit handlers and stdio buffers copied from the parent. A failed
  // execv thus shows up as status 127, which run_on_terminal treats as a failure.
  if (t.pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::setenv("TERM", "xterm", 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return t;
}

double run_on_terminal(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  Terminal t = start_on_terminal(argv);
  char buffer[65536];
  // The output is thrown away, but it must be read, or a program that writes much would block on a
  // full terminal.
  while (::read(t.fd, buffer, sizeof buffer) > 0) {  // the end of the program's side ends the reads
  }
  int status = 0;
  ::waitpid(t.pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(t.fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed on a terminal\n", argv[0].c_str());
    std::exit(1);
  }
  return took;
}

void settle() { ::sync(); }

// The ratio is the median of the rounds' ratios, not the ratio of the medians: ours 2, 3 against
// peer 1, 2 gives 2 and 1.5, so 1.75, where the medians would give 2.5 / 1.5 = 1.67.
Pair paired(const std::vector<double>& ours, const std::vector<double>& peer) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i) ratios.push_back(peer[i] > 0 ? ours[i] / peer[i] : 0);
  // With no rounds both iterators are the end, hence the empty checks before they are read.
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return {median(ours), median(peer), median(ratios), ratios.empty() ? 0 : *low, ratios.empty() ? 0 : *high};
}

std::vector<std::vector<double>> rotate_sides(int rounds, const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> times(sides.size());
  for (int i = 0; i < rounds; ++i)
    for (std::size_t k = 0; k < sides.size(); ++k) {
      // The order turns by one each round, so no side always meets a cold cache or
      // always runs after the same other side.
      const std::size_t side = (k + static_cast<std::size_t>(i)) % sides.size();
      // Stored by side, not by running order, so entry i of each list is from round i, as paired
      // expects. Three sides run 0 1 2, then 1 2 0, then 2 0 1.
      times[side].push_back(sides[side]());
    }
  return times;
}

Pair alternate(int rounds, const std::function<double()>& ours, const std::function<double()>& peer) {
  const auto times = rotate_sides(rounds, {ours, peer});
  return paired(times[0], times[1]);
}

std::vector<Pair> alternate(int rounds, const std::function<double()>& ours,
                            const std::vector<std::function<double()>>& peers) {
  std::vector<std::function<double()>> sides = {ours};
  sides.insert(sides.end(), peers.begin(), peers.end());
  const auto times = rotate_sides(rounds, sides);
  std::vector<Pair> pairs;
  // Side 0 is ours, so peer p lands at index p - 1, and all pairs share the same list of our
  // times.
  for (std::size_t p = 1; p < sides.size(); ++p) pairs.push_back(paired(times[0], times[p]));
  return pairs;
}

std::string Pair::ratio_text() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", ratio, low, high);
  return text;
}

double time_whole_installation(const fs::path& root, const std::string& diskette_suffix) {
  std::string profile = "diskette-drives 2\n";
  for (const char* disk : {"install", "system", "support1", "support2"})
    profile += std::string("diskette A: disks/") + disk + diskette_suffix + "\n";
  profile += "drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  settle();
  auto console = std::make_unique<platform::console::ScriptedConsole>();
  // The reference is taken before the console is moved into the PC; the move hands over the
  // pointer and the object stays where it is.
  auto& script = *console;
  platform::pc::Pc pc(platform::pc::parse_profile(profile, root), std::move(console));
  auto swap = [&] { pc.drives().find(0)->next_diskette(); };
  namespace keys = platform::console::keys;
  // The whole key script is laid down before the clock starts, so building it is not timed.
  test_support::install_keys_to_database_manager(script, swap).key(keys::enter).key(keys::esc).key(keys::enter);
  const double s = seconds([&] { install::run_installer(pc.services()); });
  return fs::exists(root / "c" / "KELV" / "GANTREX.EXE") ? s : -1;
}

}  // namespace bench
