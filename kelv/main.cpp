// kelv: the Kelvo launcher, run on the Linux PC in this terminal.
#include <cstdio>
#include <exception>

#include "kelv/launcher.h"
#include "platform/console/message_text.h"
#include "platform/pc/pc.h"

int main() {
  std::unique_ptr<platform::pc::Pc> pc;
  try {
    pc = platform::pc::boot_terminal_pc();
  } catch (const std::exception& e) {
    platform::console::print_message(stderr, std::string("kelv: ") + e.what());
    return 2;
  }
  int code = 0;
  try {
    code = kelv::run_launcher(pc->services());
  } catch (const std::exception& e) {
    pc->shutdown();
    platform::console::print_message(stderr, std::string("\nkelv: stopped: ") + e.what());
    return 1;
  }
  pc->shutdown();
  return code;
}
