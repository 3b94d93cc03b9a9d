#pragma once
// The AUTOEXEC.BAT and CONFIG.SYS steps: the question, the boot drive, and the update
// through a work file in the installation directory and a backup beside the file.
#include <optional>
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install::config {

// The first drive of the list whose root holds IO.SYS or IBMBIO.COM, as "C:\".
std::optional<std::string> find_boot_root(Session& s, const std::vector<std::string>& drives);
void ask_autoexec(Session& s, const std::vector<std::string>& drives, const std::string& install_dir);
void ask_config(Session& s, const std::vector<std::string>& drives);

}  // namespace install::config
