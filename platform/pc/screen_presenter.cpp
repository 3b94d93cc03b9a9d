/*
 * Sends the screen to the console when it is stale: tick holds this to one frame per interval,
 * present_now does it at once.
 */
#include "platform/pc/screen_presenter.h"

namespace platform::pc {

void ScreenPresenter::tick() {
  if (!stale()) return;
  const int64_t now = console_.now_ms();
  // The first frame is not held back, as last_ms_ holds no real time before it.
  if (presented_once_ && now - last_ms_ < frame_interval_ms) return;
  present(now);
}

void ScreenPresenter::present_now() {
  if (stale()) present(console_.now_ms());
}

void ScreenPresenter::present(int64_t now_ms) {
  presented_ = screen_.generation();
  presented_once_ = true;
  last_ms_ = now_ms;
  console_.present(screen_);
}

}  // namespace platform::pc
