// The time to the installer's first screen, against the floor of any program that
// writes the same screen: cat of the bytes the installer wrote, into a terminal of the
// same size. First a run shows what the first screen is (every byte written until the
// output rests); then each round starts the installer and cat in turn and times each
// from its start until the screen's last bytes have arrived.
#include "bench/first_screen_bench.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what the program writes until `done` says the screen is there, or until the
// output rests for quiet_ms (when `done` is empty); false when the program stopped
// writing first.
template <typename Done>
bool read_screen(int fd, std::string& out, int quiet_ms, Done&& done) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, quiet_ms);
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    if (done(out)) return true;
  }
}

// Ends a program started on a terminal (the installer's ending cleans up after a
// hang-up of its terminal as after a TERM), reading what it writes on the way.
void end(Terminal& t) {
  ::kill(t.pid, SIGTERM);
  char buffer[4096];
  while (::read(t.fd, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  ::waitpid(t.pid, &status, 0);
  ::close(t.fd);
}

// Seconds from the start of argv until `tail` has come out, or -1.
double time_to(const std::vector<std::string>& argv, const std::string& tail) {
  const auto t0 = Clock::now();
  Terminal t = start_on_terminal(argv);
  std::string out;
  const bool shown = read_screen(t.fd, out, 5000, [&](const std::string& s) {
    return s.size() >= tail.size() && s.find(tail, s.size() > tail.size() + 65536 ? s.size() - tail.size() - 65536 : 0) !=
                                          std::string::npos;
  });
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  end(t);
  return shown ? s : -1;
}

}  // namespace

int bench_first_screen(int rounds) {
  const std::string installer = KELVO_INSTALL;
  Terminal first = start_on_terminal({installer});
  std::string screen;
  read_screen(first.fd, screen, 300, [](const std::string&) { return false; });
  end(first);
  if (screen.size() < 200) {
    std::fprintf(stderr, "first-screen: the installer wrote %zu bytes before resting\n", screen.size());
    return 1;
  }
  const fs::path root = temp_root();
  const fs::path bytes = root / "first-screen";
  std::ofstream(bytes, std::ios::binary) << screen;
  const std::string tail = screen.substr(screen.size() - 64);
  bool all_shown = true;
  auto timed = [&](const std::vector<std::string>& argv) {
    const double s = time_to(argv, tail);
    if (s < 0) all_shown = false;
    return s;
  };
  const Pair p = alternate(rounds, [&] { return timed({installer}); }, [&] { return timed({"/bin/cat", bytes.string()}); });
  fs::remove_all(root);
  if (!all_shown) {
    std::fprintf(stderr, "first-screen: a run did not show the screen\n");
    return 1;
  }
  const double o = p.ours, f = p.peer;
  std::printf("first screen, %zu bytes, %d alternating rounds: installer %.2f ms, cat of the same bytes %.2f ms, "
              "floor + %.2f ms\n",
              screen.size(), rounds, 1000 * o, 1000 * f, 1000 * (o - f));
  return 0;
}

}  // namespace bench
