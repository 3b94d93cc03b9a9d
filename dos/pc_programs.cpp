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

// Neither program starts inside itself: a GANTREX.EXE that names the launcher would
// start it again at every level until memory ran out, and each launcher would start its
// application again for ever, with Ctrl-C ignored. Such a start fails as a start of a
// damaged program does (the launcher shows COULD NOT RUN Kelvo).
class OnceAtATime {
 public:
  OnceAtATime(bool& running, platform::builtin::BuiltinContext& ctx, const char* name) : running_(running) {
    if (running_) {
      if (ctx.report_failure) ctx.report_failure(std::string(name) + " is running already and does not start inside itself");
      throw platform::DosError(platform::dos_code::access_denied);
    }
    running_ = true;
  }
  ~OnceAtATime() { running_ = false; }
  OnceAtATime(const OnceAtATime&) = delete;
  OnceAtATime& operator=(const OnceAtATime&) = delete;

 private:
  bool& running_;
};

bool installer_running = false, launcher_running = false;

int installer(platform::builtin::BuiltinContext& ctx) {
  const OnceAtATime once(installer_running, ctx, "kelvo-install");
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
  const OnceAtATime once(launcher_running, ctx, "kelv");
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
