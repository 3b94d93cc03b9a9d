#pragma once
// What the screen routines and menus work with: the window layer, the keyboard and
// the colour scheme in the fact database.
#include <cstdint>

#include "install/facts/fact_db.h"
#include "install/screen/window_layer.h"
#include "platform/keyboard.h"

namespace install::screen {

struct Ui {
  WindowLayer& windows;
  platform::Keyboard& keyboard;
  const FactDb& db;
};

// Attribute and frame attribute of a dbw kind; the fallback when there is none.
struct SchemeColours {
  uint8_t attr = 0x07;
  uint8_t frame_attr = 0x07;
};
SchemeColours scheme(const FactDb& db, int kind, SchemeColours fallback = {});

}  // namespace install::screen
