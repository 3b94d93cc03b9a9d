#pragma once
// Directory loading: the drive choice, the walk of each chosen drive into a trees
// fact, and the save of the directory database brolk.dba.
#include <cstdint>
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install::dirload {

// The drives to record, as drive texts ("C:\"), in the reverse of the selection order.
std::vector<std::string> choose_drives(Session& s, const std::vector<std::string>& all_drives);

// False when the installation directory cannot be made current again at the end.
bool load_directories(Session& s, const std::string& target_dir, const std::vector<std::string>& all_drives,
                      uint8_t bar);
// Walks one drive ("C:\") into a trees fact.
void load_one_drive(Session& s, const std::string& drive, uint8_t bar);

// Reads brolk.dba, puts the five-kind colour scheme in place of dbw and critical,
// and writes the facts back. Errors reach the general error path.
void save_directory_database(Session& s, int display_kind);

}  // namespace install::dirload
