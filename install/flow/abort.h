#pragma once
// The three ways out of a step that the user or a disk error chooses: the abort
// test after every question, the critical-answer test after every caught DOS
// error, and the termination itself.
#include <cstdint>

#include "install/flow/session.h"

namespace install {

// Thrown by terminate_install after the terminated screen is drawn; only main
// catches it, and the program ends with exit code 0.
struct InstallTerminated {};

// Thrown by terminate_install instead once the directory database is saved: the
// installation is complete, so the main sequence skips the remaining offers and
// ends with the congratulations.
struct OffersEnded {};

// Ends the installation when the low byte of code is 0 or 27, when a Ctrl-Break
// is pending, or when the key waiting is Esc (any other waiting key is thrown
// away). Returns when the caller is to carry on.
void check_abort(Session& s, uint16_t code);
// Ends the installation when the last critical-error answer was to stop.
void stop_if_critical(Session& s);
// Closes the installer's windows and shows the terminated screen; once the directory
// database is saved it only closes what the offers opened and throws OffersEnded.
[[noreturn]] void terminate_install(Session& s);

}  // namespace install
