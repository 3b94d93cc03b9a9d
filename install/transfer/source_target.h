#pragma once
// The install source (the root of the diskette drive holding the Install diskette)
// and the target root with its space check.
#include <optional>
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install::transfer {

inline constexpr double required_space_bytes = 1600160.0;

// Free bytes of a drive (letter in either case).
double free_space(Session& s, char drive_letter);

// Returns the install source such as "A:\", which is current afterwards.
std::string choose_install_source(Session& s, const std::vector<std::string>& diskette_drives);
// Returns the target root such as "C:\", current afterwards; nothing when there is
// no drive to offer (the step gives up).
std::optional<std::string> choose_target(Session& s, const std::vector<std::string>& other_drives);

}  // namespace install::transfer
