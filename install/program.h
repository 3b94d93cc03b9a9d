#pragma once
// The installer from its first action to its last.
#include <exception>
#include <string>

#include "install/flow/session.h"
#include "platform/services.h"

namespace install {

// Reads the display kind, stores the colour scheme (dbw) and computes the three
// attributes.
void prepare_colours(Session& s);

// The one line that reports an error no step caught, without "install: ": what was
// being done, the DOS path and the error in words where the error says them.
std::string uncaught_error_report(const std::exception& e);

// Runs the installation. Returns the exit code of a regular end (0); an abort
// leaves through InstallTerminated after drawing the terminated screen.
int run_installer(platform::Services sys);

// The same run, telling the two regular ends apart: the congratulations, or the
// failure screen.
enum class InstallEnding { installed, not_successful };
InstallEnding install_kelvo(platform::Services sys);

}  // namespace install
