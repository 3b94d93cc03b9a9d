#pragma once
// The installer from its first action to its last.
#include "platform/services.h"

namespace install {

// Runs the installation. Returns the exit code of a regular end (0); an abort
// leaves through InstallTerminated after drawing the terminated screen.
int run_installer(platform::Services sys);

}  // namespace install
