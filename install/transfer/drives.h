#pragma once
// Drive discovery and the target directory.
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install {

struct DriveLists {
  std::vector<std::string> diskette;  // "A:", "B:", ... as the equipment word reports them
  std::vector<std::string> other;     // the drives from C: (or after the diskettes) that pass the test
};

DriveLists find_drives(Session& s);
// Succeeds when the directory is, or has been made, the current drive and directory.
bool make_target_dir(Session& s, const std::string& path);

}  // namespace install
