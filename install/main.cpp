// install: the Kelvo installer, run on the Linux PC in this terminal.
#include <cstdio>
#include <exception>

#include "install/flow/abort.h"
#include "install/flow/program.h"
#include "platform/console/message_text.h"
#include "platform/pc/pc.h"

namespace {

// An error that no step caught: the terminal is given back as after a normal end,
// with the last screen left standing and the cursor on the line below it, where the
// report goes on a line of its own.
int report_uncaught(platform::pc::Pc& pc, const std::exception& e) {
  pc.screen().set_cursor({platform::screen_rows - 1, 0});
  pc.shutdown();
  platform::console::print_message(stderr, "install: " + install::uncaught_error_report(e));
  return 1;
}

}  // namespace

int main() {
  std::unique_ptr<platform::pc::Pc> pc;
  try {
    pc = platform::pc::boot_terminal_pc();
  } catch (const std::exception& e) {
    platform::console::print_message(stderr, std::string("install: ") + e.what());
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
