/*
 * Decides when the screen goes to the console by comparing its generation with the one last shown.
 */
#include "platform/pc/screen/screen_presenter.h"

namespace platform::pc {

void ScreenPresenter::tick() {
  if (!stale()) return;
  if (screen_.generation() != observed_ && console_.watches_every_change()) {
    observed_ = screen_.generation();
    console_.observe(screen_);
  }
  const int64_t now = console_.now_ms();
  // A frame held back here leaves presented_ as it was, so a later tick still finds it stale.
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
