#pragma once
// kelvo-dos as a host command of the PC's start-up: its own arguments (/C LINE,
// --no-autoexec) beside the PC's options, COMMAND.COM as the PC's first program, and
// the installer and the launcher for the files that name them.
#include "platform/builtin/builtin.h"
#include "platform/pc/machine/startup.h"

namespace kelvo_dos {

// The command; its arguments are read into `start`, which must outlive it.
platform::pc::HostCommand prompt_command(platform::builtin::DosPromptStart& start);

}  // namespace kelvo_dos
