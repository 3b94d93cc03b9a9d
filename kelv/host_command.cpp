/*
 * Runs the launcher as a host command of the PC and turns an error box into one line of
 * explanation. The run stores the launcher's Ending in an object shared with the explanation
 * callback, which reads it afterwards together with the PC's facts. An ending without a box gives
 * an empty explanation.
 */
#include "kelv/host_command.h"

#include <memory>

#include "kelv/launcher.h"
#include "platform/pc/machine/pc.h"

namespace kelv {

namespace pc = platform::pc;

namespace {

// The host folder behind a drive as the run found it: a fixed drive's folder or image,
// the diskette in a diskette drive.
std::string drive_place(const pc::DriveSpec& d) {
  if (d.kind == pc::DriveKind::fixed) return d.fixed.folder.string();
  // An index past the diskette list counts as an empty drive, which keeps the lookup below in
  // range.
  if (!d.inserted || *d.inserted >= d.diskettes.size()) return "no diskette";
  return d.diskettes[*d.inserted].folder.string();
}

std::string searched_drives(const pc::EndingFacts& f) {
  const pc::MachineProfile& p = f.pc.profile();
  std::string out;
  for (const auto& d : p.drives) {
    // The launcher's search runs from C to Z, so A: and B: are left out: drives A: and C:, with C:
    // built in, give "C: (the built-in programs)".
    if (d.letter < 'C') continue;
    if (!out.empty()) out += ", ";
    out += std::string(1, d.letter) + ": (" + (p.builtin_drive == d.letter ? "the built-in programs" : drive_place(d)) +
           ")";
  }
  return out.empty() ? "no drive from C: to Z:" : out;
}

std::string profile_words(const pc::EndingFacts& f) {
  return "the profile: " + (f.profile_file ? f.profile_file->string() : std::string("none (the built-in machine)"));
}

std::string explain(const Ending& ending, const pc::EndingFacts& f) {
  if (!ending.box) return "";
  switch (*ending.box) {
    case Box::could_not_find:
      return "no C:\\KELV\\GANTREX.EXE on " + searched_drives(f) + "; " + profile_words(f) +
             " (kelv needs the machine Kelvo was installed on)";
    case Box::memory_overload:
    case Box::could_not_run: {
      // The launcher's own reason comes first, such as the paragraphs needed and free; when the
      // application's start fails it gives none, and the PC's last failure fills in.
      const std::string why = !ending.why.empty() ? ending.why : f.pc.last_failure();
      const std::string what = *ending.box == Box::memory_overload ? "memory overload" : "could not run Kelvo";
      return why.empty() ? what : what + ": " + why;
    }
  }
  return "";
}

}  // namespace

pc::HostCommand host_command() {
  // Held by both callbacks, which outlive this call and must see the same Ending.
  auto ending = std::make_shared<Ending>();
  pc::HostCommand command{"kelv", "Starts Kelvo (C:\\KELV\\GANTREX.EXE) on the Kelvo PC in this terminal.",
                          [ending](platform::Services services) {
                            *ending = launch(services);
                            return ending->box ? pc::exit_failed : pc::exit_done;
                          },
                          [](const std::exception& e) { return std::string("stopped: ") + e.what(); }};
  command.explain_ending = [ending](const pc::EndingFacts& f) { return explain(*ending, f); };
  command.done_means = "the application ended Kelvo ($BYE$)";
  command.failed_means = "an error box: COULD NOT FIND, COULD NOT RUN Kelvo or MEMORY OVERLOAD";
  return command;
}

}  // namespace kelv
