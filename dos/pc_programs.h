#pragma once
// The installer and the launcher as programs of the PC: what the diskettes' INSTALL.EXE
// and KELV.EXE name (their first line "KELVO-PC kelvo-install", "KELVO-PC kelv"), run
// inside the PC on the services of the program that starts them.
#include <vector>

#include "platform/builtin/builtin.h"

namespace kelvo_dos {

// kelvo-install and kelv, under the names the files give.
std::vector<platform::builtin::BuiltinProgram> pc_programs();

}  // namespace kelvo_dos
