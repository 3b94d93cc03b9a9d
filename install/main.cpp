// install: the Kelvo installer, run on the Linux PC in this terminal.
#include <cstdio>
#include <exception>

#include "install/flow/abort.h"
#include "install/flow/program.h"
#include "platform/pc/pc.h"

int main() {
  std::unique_ptr<platform::pc::Pc> pc;
  try {
    pc = platform::pc::boot_terminal_pc();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "install: %s\n", e.what());
    return 2;
  }
  int code = 0;
  try {
    code = install::run_installer(pc->services());
  } catch (const install::InstallTerminated&) {
    code = 0;
  } catch (const std::exception& e) {
    pc->shutdown();
    std::fprintf(stderr, "\ninstall: stopped: %s\n", e.what());
    return 1;
  }
  pc->shutdown();
  return code;
}
