#pragma once
// The keys of a whole installation from the four sample diskettes in one drive, Yes
// to every question, up to the Database Manager; each test adds its own ending (the
// README offer, the Quick Tour).
#include <functional>

#include "tests/support/scripted_console.h"

namespace test_support {

inline platform::console::ScriptedConsole& install_keys_to_database_manager(
    platform::console::ScriptedConsole& console, const std::function<void()>& next_diskette) {
  namespace keys = platform::console::keys;
  return console.key(keys::enter)                                     // C: as the target
      .action(next_diskette).key(keys::enter)                         // Kelvo System Disk
      .action(next_diskette).key(keys::enter)                         // Support Programs-1
      .action(next_diskette).key(keys::enter)                         // Support Programs-2
      .key(keys::enter).key(keys::enter)                              // entertainment, test data
      .key(keys::enter).key(keys::enter)                              // AUTOEXEC.BAT, CONFIG.SYS
      .key(keys::down).key(keys::down).key(keys::enter).key(keys::f10)  // the directories of C:
      .key(keys::enter).key(keys::enter);                             // program search, Database Manager
}

}  // namespace test_support
