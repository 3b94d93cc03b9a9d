// install: the Kelvo installer, run on the Linux PC in this terminal.
#include <cstdio>
#include <exception>

#include "install/flow/abort.h"
#include "install/program.h"
#include "platform/pc/pc.h"

namespace {

// An error that no step caught: the terminal is given back as after a normal end,
// with the last screen left standing and the cursor on the line below it, where the
// report goes on a line of its own.
int report_uncaught(platform::pc::Pc& pc, const std::exception& e) {
  pc.screen().set_cursor({platform::screen_rows - 1, 0});
  pc.shutdown();
  std::fprintf(stderr, "install: %s\n", install::uncaught_error_report(e).c_str());
  return 1;
}

}  // namespace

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
    return report_uncaught(*pc, e);
  }
  pc->shutdown();
  return code;
}
