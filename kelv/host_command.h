#pragma once
// kelv as a host command of the PC: its exit statuses and the line below its last
// screen, which says what the PC knows of an error box (the drives searched with their
// host folders, the profile, the program that could not start).
#include "platform/pc/machine/startup.h"

namespace kelv {

platform::pc::HostCommand host_command();

}  // namespace kelv
