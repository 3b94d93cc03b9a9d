#pragma once
// What every benchmark shares: a scratch folder, a PC over it, timing, the median of
// alternating runs, and peers started without a shell.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine/pc.h"

namespace bench {

double seconds(const std::function<void()>& f);
long peak_kb();
std::filesystem::path temp_root();
// A PC with drive C: on root/c and drive D: on root/<d_folder>, C:\ current.
// console: the scripted console of tests when none is given.
std::unique_ptr<platform::pc::Pc> pc_over(const std::filesystem::path& root, const std::string& d_folder = "d",
                                          std::unique_ptr<platform::console::Console> console = nullptr);
double median(std::vector<double> values);

// Runs argv (no shell) with its input from /dev/null, its output to /dev/null or to a pipe; the seconds from
// start to end, and what it wrote when captured.
double run_peer(const std::vector<std::string>& argv, std::string* captured = nullptr);
// A program on a pseudo-terminal of its own: its process, and the terminal's side it
// is read from.
struct Terminal {
  pid_t pid = -1;
  int fd = -1;
};
// argv started on a new pseudo-terminal of 80x25, with TERM=xterm.
Terminal start_on_terminal(const std::vector<std::string>& argv);
// Runs argv on a new 80x25 terminal, reading all it writes until it ends; the seconds
// from its start to its end (the run fails when it does).
double run_on_terminal(const std::vector<std::string>& argv);
// Writes dirty pages out and waits, so no run pays for the one before it.
void settle();
// One whole installation from the four sample diskettes in root/disks (folders, or the
// images with diskette_suffix ".img") onto root/c as it stands, through the keys of a
// whole installation; only the installer's run is timed, after the disk is settled.
// The seconds, or -1 when C:\KELV\GANTREX.EXE did not come.
double time_whole_installation(const std::filesystem::path& root, const std::string& diskette_suffix = "");

// Runs ours and the peer alternately, rounds times each (each side first in every
// other round); the median seconds of each.
// Medians of each side's times, and the median of the rounds' own ratios (ours over
// the peer's in the same round) with the lowest and highest of them: the spread says
// how far one round's figure can be trusted.
struct Pair {
  double ours = 0;
  double peer = 0;
  double ratio = 0;
  double low = 0, high = 0;
  std::string ratio_text() const;  // "1.03 (0.98-1.07)"
};
Pair alternate(int rounds, const std::function<double()>& ours, const std::function<double()>& peer);
// Every side once a round, rounds times, the order turned by one each round; each
// side's times in the sides' order. paired() makes a Pair of two of them, round by round.
std::vector<std::vector<double>> rotate_sides(int rounds, const std::vector<std::function<double()>>& sides);
Pair paired(const std::vector<double>& ours, const std::vector<double>& peer);
// The same against several peers in one run: each round runs every side once, the
// order turned by one each round; ours against each peer, in the peers' order.
std::vector<Pair> alternate(int rounds, const std::function<double()>& ours,
                            const std::vector<std::function<double()>>& peers);

}  // namespace bench
