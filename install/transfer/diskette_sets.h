#pragma once
// The five diskette steps: system files, the Kelvo System Disk with its archives,
// the support programs from two diskettes, the entertainment system and the test
// data. Each starts and ends with the target directory current.
#include <string>

#include "install/flow/session.h"

namespace install::transfer {

void copy_system_files(Session& s, uint8_t bar, uint8_t normal, const std::string& source);
bool install_main_archive(Session& s, const std::string& source);
void copy_support_programs(Session& s, uint8_t bar, uint8_t normal, const std::string& source);
void offer_entertainment(Session& s, uint8_t bar, uint8_t normal, const std::string& source);
bool offer_test_data(Session& s, uint8_t bar, uint8_t normal, const std::string& target_root,
                     const std::string& source);
// Asks for the Support Programs-2 diskette unless its key file is already there.
void ensure_support_disk_2(Session& s, const std::string& source);

}  // namespace install::transfer
