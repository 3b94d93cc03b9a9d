#pragma once
// The installer from its first action to its last.
#include "install/flow/session.h"
#include "platform/services.h"

namespace install {

// Reads the display kind, stores the colour scheme (dbw) and computes the three
// attributes.
void prepare_colours(Session& s);

// Runs the installation. Returns the exit code of a regular end (0); an abort
// leaves through InstallTerminated after drawing the terminated screen.
int run_installer(platform::Services sys);

}  // namespace install
