#include "dos/pc_programs.h"

#include <string>

#include "install/flow/abort.h"
#include "install/program.h"
#include "kelv/launcher.h"
#include "platform/dos_error.h"

namespace kelvo_dos {
namespace {

// A DOS error no step caught ends the program, not the PC: its report goes on the
// screen, as the host command's goes below it, and the prompt carries on.
void report(platform::Services& sys, const std::string& line) { sys.dos.write_stdout("\r\n" + line + "\r\n"); }

int installer(platform::builtin::BuiltinContext& ctx) {
  try {
    return install::run_installer(ctx.sys);
  } catch (const install::InstallTerminated&) {
    return 0;  // the terminated screen stays
  } catch (const platform::DosError& e) {
    report(ctx.sys, "kelvo-install: " + install::uncaught_error_report(e));
    return 1;
  }
}

int launcher(platform::builtin::BuiltinContext& ctx) {
  try {
    return kelv::run_launcher(ctx.sys);
  } catch (const platform::DosError& e) {
    report(ctx.sys, std::string("kelv: stopped: ") + e.what());
    return 1;
  }
}

}  // namespace

std::vector<platform::builtin::BuiltinProgram> pc_programs() { return {{"kelvo-install", installer}, {"kelv", launcher}}; }

}  // namespace kelvo_dos
