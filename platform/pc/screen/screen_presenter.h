#pragma once
// Brings the PC's video memory to the console while a program works, not only when
// it waits: a frame at most every frame_interval_ms while the screen changes (the
// PC ticks it from its DOS calls and keyboard looks), and at once before any wait. A
// console that watches every change is given each one between the frames.
#include <cstdint>

#include "platform/console/console.h"
#include "platform/pc/screen/text_screen.h"

namespace platform::pc {

inline constexpr int64_t frame_interval_ms = 30;

class ScreenPresenter {
 public:
  ScreenPresenter(console::Console& console, const TextScreen& screen) : console_(console), screen_(screen) {}

  // Cheap when nothing changed: no clock is read.
  void tick();
  // Before a wait for a key or a child: what changed is shown now.
  void present_now();

 private:
  bool stale() const { return screen_.generation() != presented_ || console_.needs_redraw(); }
  void present(int64_t now_ms);

  console::Console& console_;
  const TextScreen& screen_;
  uint64_t presented_ = ~uint64_t{0};
  uint64_t observed_ = ~uint64_t{0};  // the last change a watching console was given
  bool presented_once_ = false;
  int64_t last_ms_ = 0;
};

}  // namespace platform::pc
