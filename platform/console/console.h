#pragma once
// A console shows the PC's screen to a person (or a test) and brings in what they
// type. The PC owns the cells; a console only draws them.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"

namespace platform::console {

// Besides keys, what the PC itself acts on: Ctrl-Break, the next diskette into the
// diskette drives, a screenshot of the screen, the end of the x86 program that runs.
enum class EventKind { key, ctrl_break, next_diskette, screenshot, end_program };

struct Event {
  EventKind kind = EventKind::key;
  Key key;
  bool operator==(const Event&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;
  // Draws what changed since the last call.
  virtual void present(const Video& screen) = 0;
  // Whether the console looks at every change of the screen, not only at the frames
  // presented (a key script waiting for a text that may show only for a moment); the
  // PC then hands each change to observe, between the frames.
  virtual bool watches_every_change() const { return false; }
  virtual void observe(const Video& /*screen*/) {}
  // Whether the terminal needs the screen drawn again although the cells did not
  // change (its size changed).
  virtual bool needs_redraw() const { return false; }
  // A steady clock in milliseconds, for the pace of presenting.
  virtual int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  // The events that have arrived: at once (timeout 0), within timeout_ms, or
  // waiting until there is one (timeout -1).
  virtual std::vector<Event> poll(int timeout_ms) = 0;
  // The same while a child program runs in the PC's terminal: what is typed goes to it.
  virtual std::vector<Event> poll_for_child(int timeout_ms) { return poll(timeout_ms); }
  virtual void beep() = 0;
  // What the PC shows beside its screen (the diskette in each drive), given at the
  // start and at every change; a terminal puts it in its title and below the screen.
  virtual void show_beside(const std::string& /*text*/) {}
  // Ends the console; the last screen stays visible.
  virtual void shutdown(const Video& screen) = 0;
};

}  // namespace platform::console
