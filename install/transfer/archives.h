#pragma once
// Unpacking the three archives of the Kelvo System Disk with LHA through the
// command interpreter, on the extraction screen.
#include <string>

#include "install/flow/session.h"

namespace install::transfer {

// The command line that unpacks one archive into the destination directory.
std::string unpack_command(const std::string& archive, const std::string& destination);
// Unpacks "gantrex", "findorax" and "tz" into the destination (as current_dir gives
// it, without a trailing backslash). False when a command cannot be started, or
// when GANTREX.EXE is not in the destination after the three commands.
bool unpack_archives(Session& s, const std::string& destination);

}  // namespace install::transfer
