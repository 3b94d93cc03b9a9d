#pragma once
// The console of a run without a terminal (a key script in CI or cron): nothing is
// drawn and nothing is typed; the PC's start-up prints the last screen as text.
#include <string>

#include "platform/console/console.h"

namespace platform::console {

// The screen as 25 lines of UTF-8 text (code page 437 decoded), trailing blanks left off.
std::string screen_as_text(const Video& screen);

class HeadlessConsole : public Console {
 public:
  void present(const Video&) override {}
  // Nothing can be typed here: a wait for a key would never end, and fails instead.
  std::vector<Event> poll(int timeout_ms) override;
  void beep() override {}
  void shutdown(const Video&) override {}
};

}  // namespace platform::console
