// Benchmarks against named peers, measured in the same run:
//   bench walk N...  the directory walk and save over N folders   vs  find DIR -type d
//                    and the floor (walk_floor.cpp) on every tree shape, alternately, medians
//   bench copy MB N...  copy_file_set of N files (four large ones of MB in all, the
//                    rest small) into an empty folder              vs  cp and the floor
//                    (copy_floor.cpp), alternately,
//                    both as whole processes
//   bench copy-set ROOT MB N  that set made in ROOT/a, kept for tracing
//                    (bench copy-once ROOT [NAME...] copies it into ROOT/c)
//   bench lha N      LHA.EXE extracting N small members, and the installer's extraction
//                    screen unpacking them                         vs  liblhasa's reader,
//                    all as whole processes, alternately; stored, then lh5
//                    (the archive made by the lha command)
//   bench cycle N [ROUNDS]  N cycles of the real kelv (application, program,
//                    application again) vs the same programs started bare, both as
//                    whole processes, in ROUNDS (10) alternating rounds, kelv's own
//                    start apart, the median ratio reported (cycle_bench.cpp)
//   bench images [ROUNDS]  a whole installation by the real installer (a process, the
//                    README's key script) from the four diskette images vs from the
//                    four folders, and onto a C: image vs a C: folder, in ROUNDS (21)
//                    rounds, the order turned each round; the installer's run alone in
//                    this process too; and the bytes read from the host to read every
//                    file of an image (image_bench.cpp)
//   bench reinstall [ROUNDS]  a whole installation over the C: an earlier one left vs
//                    onto an empty C:, ROUNDS (15) alternating rounds, the median
//                    ratio (reinstall_bench.cpp)
//   bench first-screen [ROUNDS]  the installer's first screen in an 80x25 terminal vs
//                    cat of the same bytes, whole processes, ROUNDS (21) alternating
//                    rounds, medians (first_screen_bench.cpp)
//   bench x86 [ROUNDS]  the x86 CPU's register loop, string loop and INT 21h round
//                    trips vs a bare libx86emu harness on the same bytes, and the
//                    launcher's cycle with an x86 application vs the Linux one
//                    (x86_bench.cpp)
// Each prints both times, their ratio and this process's peak memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/copy_bench.h"
#include "bench/cycle_bench.h"
#include "bench/first_screen_bench.h"
#include "bench/image_bench.h"
#include "bench/lha_bench.h"
#include "bench/reinstall_bench.h"
#include "bench/walk_bench.h"
#include "bench/x86_bench.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const int size = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "walk" && size > 0) {
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    return bench::bench_walk(sizes);
  }
  if (what == "walk-once" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "check")))
    return bench::walk_once(argv[2], argv[3], argc == 5);
  if (what == "copy" && size > 0 && argc > 3) {
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i) counts.push_back(std::max(4, std::atoi(argv[i])));
    return bench::bench_copy(counts, size);
  }
  if (what == "copy-once" && argc >= 3) return bench::copy_once(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (what == "copy-set" && argc == 5 && std::atoi(argv[3]) > 0)
    return bench::make_copy_set(argv[2], std::max(4, std::atoi(argv[4])), std::atoi(argv[3]));
  if (what == "lha" && size > 0) return bench::bench_lha(size);
  if (what == "lha-once" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "wait")))
    return bench::lha_once(argv[2], argv[3], argc == 5);
  if (what == "lha-screen-once" && (argc == 4 || argc == 5)) {
    const std::string how = argc == 5 ? argv[4] : "";
    if (how.empty() || how == "wait" || how == "terminal")
      return bench::lha_screen_once(argv[2], argv[3],
                                    how == "wait"       ? bench::ScreenConsole::script_waiting
                                    : how == "terminal" ? bench::ScreenConsole::terminal
                                                        : bench::ScreenConsole::script);
  }
  if (what == "cycle" && size > 0) return bench::bench_cycle(size, argc > 3 ? std::max(1, std::atoi(argv[3])) : 10);
  if (what == "first-screen") return bench::bench_first_screen(size > 0 ? size : 21);
  if (what == "reinstall") return bench::bench_reinstall(size > 0 ? size : 15);
  if (what == "images") return bench::bench_images(size > 0 ? size : 21);
  if (what == "x86") return bench::bench_x86(size > 0 ? size : 5);
  std::fprintf(stderr,
               "usage: bench walk FOLDERS... | bench copy MEGABYTES FILES... | bench lha MEMBERS | bench cycle COUNT [ROUNDS]"
               " | bench images [ROUNDS] | bench reinstall [ROUNDS] | bench first-screen [ROUNDS] | bench x86 [ROUNDS]\n");
  return 2;
}
