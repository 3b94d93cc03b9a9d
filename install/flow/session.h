#pragma once
// What every step of the installer works with: the platform services, the fact
// database, the window layer and the start-up values.
#include <cstdint>

#include "install/facts/fact_db.h"
#include "install/screen/ui.h"
#include "install/screen/window_layer.h"
#include "platform/services.h"

namespace install {

// The three attributes handed down the sequence.
struct Attributes {
  uint8_t normal = 0x17;
  uint8_t bar = 0x78;
  uint8_t blink = 0xF8;
};

struct Session {
  explicit Session(platform::Services services) : sys(services), windows(services.video, services.machine) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  screen::Ui ui() { return screen::Ui{windows, sys.keyboard, db}; }

  platform::Services sys;
  FactDb db;
  screen::WindowLayer windows;
  int display_kind = 0;  // bits 4-5 of the equipment word; 3 is monochrome
  Attributes attrs;
  // Set once the directory database is saved: everything is installed, and an abort
  // from then on skips the remaining offers instead of ending the installation.
  bool database_saved = false;
};

}  // namespace install
