// kelv: the Kelvo launcher, run on the Linux PC in this terminal.
#include <string>

#include "kelv/launcher.h"
#include "platform/pc/machine/startup.h"

int main(int argc, char** argv) {
  const platform::pc::HostCommand command{
      "kelv", "Starts Kelvo (C:\\KELV\\GANTREX.EXE) on the Kelvo PC in this terminal.", kelv::run_launcher,
      [](const std::exception& e) { return std::string("stopped: ") + e.what(); }};
  return platform::pc::run_host_command(command, argc, argv);
}
