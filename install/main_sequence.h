#pragma once
// The fixed order of the installation steps and the failure screen.
#include "install/flow/session.h"

namespace install {

// Runs the steps; a step that gives up skips the rest and shows the failure screen
// (false).
bool run_main_sequence(Session& s);
void show_failure_screen(Session& s);

}  // namespace install
