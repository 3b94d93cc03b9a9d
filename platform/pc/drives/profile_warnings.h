#pragma once
// What makes a machine that the PC can start still unfit for the programs: the
// installer and the launcher need a command interpreter, LHA.EXE along PATH, a fixed
// drive to write and a diskette in a drive. Found from the profile and the host
// folders and images it names, read only.
#include <string>
#include <vector>

#include "platform/pc/drives/profile.h"

namespace platform::pc {

// One sentence for each fault, in the order above; none for a fit machine.
std::vector<std::string> profile_warnings(const MachineProfile& profile);

}  // namespace platform::pc
