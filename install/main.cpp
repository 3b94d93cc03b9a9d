// kelvo-install: the Kelvo installer, run on the Linux PC in this terminal.
#include "install/flow/abort.h"
#include "install/program.h"
#include "platform/pc/machine/startup.h"

int main(int argc, char** argv) {
  const platform::pc::HostCommand command{
      "kelvo-install", "Installs Kelvo from its diskettes, on the Kelvo PC in this terminal.",
      [](platform::Services services) {
        try {
          return install::run_installer(services);
        } catch (const install::InstallTerminated&) {
          return 0;  // the terminated screen stays
        }
      },
      [](const std::exception& e) { return install::uncaught_error_report(e); }};
  return platform::pc::run_host_command(command, argc, argv);
}
