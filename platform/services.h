#pragma once
// The four services a program sees; nothing else of the PC reaches it.
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace platform {

struct Services {
  Video& video;
  Keyboard& keyboard;
  Machine& machine;
  Dos& dos;
};

}  // namespace platform
