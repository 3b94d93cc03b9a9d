#include "install/host_command.h"

#include "install/flow/abort.h"
#include "install/program.h"
#include "platform/pc/machine/pc.h"

namespace install {

namespace pc = platform::pc;

namespace {

int run(platform::Services services) {
  try {
    return install_kelvo(services) == InstallEnding::installed ? pc::exit_done : pc::exit_failed;
  } catch (const InstallTerminated&) {
    return pc::exit_terminated;  // the terminated screen stays
  }
}

// What the PC saw go wrong, where it saw something: the installer's own screens say
// only that it did (and the exit status says which ending it was).
std::string explain(const pc::EndingFacts& f) {
  const std::string& failure = f.pc.last_failure();
  if (f.status == pc::exit_failed && !failure.empty()) return "the installation was not successful: " + failure;
  const std::string& stop = f.pc.stopped_at_disk_error();
  if (f.status == pc::exit_terminated && !stop.empty())
    return "the installation was terminated: " + stop + ", and the disk error was answered with Stop";
  return "";
}

}  // namespace

pc::HostCommand host_command() {
  pc::HostCommand command{"kelvo-install", "Installs Kelvo from its diskettes, on the Kelvo PC in this terminal.", run,
                          [](const std::exception& e) { return uncaught_error_report(e); }};
  command.explain_ending = explain;
  command.done_means = "Kelvo is installed (the congratulations)";
  command.failed_means = "the installation was not successful (its failure screen)";
  command.terminated_means = "the installation was terminated (Esc, Ctrl-Break, or Stop at a disk error)";
  return command;
}

}  // namespace install
