#pragma once
// The top: kelvo-install as a host command of the PC: its exit statuses and the line
// below its last screen.
#include "platform/pc/machine/startup.h"

namespace install {

platform::pc::HostCommand host_command();

}  // namespace install
