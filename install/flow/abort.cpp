/*
 * Decides when the installation stops and how. The checks return normally to continue; otherwise
 * control goes to terminate_install, which always leaves by an exception. Its type depends on
 * whether the directory database has been saved.
 */
#include "install/flow/abort.h"

#include "install/screen/furniture.h"

namespace install {

void check_abort(Session& s, uint16_t code) {
  const auto low = static_cast<uint8_t>(code & 0xFF);
  if (low == 0 || low == 27) terminate_install(s);
  if (s.sys.machine.break_pending()) {
    // Cleared before the throw, so a later check does not act on the same Ctrl-Break again.
    s.sys.machine.clear_break_pending();
    terminate_install(s);
  }
  // Peeking first keeps this from blocking: wait_key runs only when a key is already there.
  if (auto key = s.sys.keyboard.peek_key()) {
    s.sys.keyboard.wait_key();  // take it out
    if (key->ch == 27) terminate_install(s);
  }
}

void stop_if_critical(Session& s) {
  // critical_dialog keeps at most its latest answer in this chain; code 0 makes check_abort
  // terminate.
  for (const auto& c : s.db.critical)
    if (c.answer == 0) check_abort(s, 0);
}

namespace {

// The title frame stays; everything an offer may have open above it goes.
[[noreturn]] void end_the_offers(Session& s) {
  using namespace screen::window_no;
  for (int n : {menu, menu_shadow, readme, copy_error, progress, progress_shadow, unpack_band, unpack_backdrop,
                critical_box, critical_backdrop})
    if (s.windows.window_exists(n)) s.windows.close_window(n, true);
  // The main window may already be gone, and it has to exist before it can be selected.
  if (!s.windows.window_exists(main)) {
    screen::Ui ui = s.ui();
    screen::open_main_windows(ui);
  }
  s.windows.select_window(main);
  throw OffersEnded{};
}

}  // namespace

void terminate_install(Session& s) {
  using namespace screen::window_no;
  if (s.database_saved) end_the_offers(s);
  for (int n : {main_shadow, status, critical_backdrop, background, menu_shadow, unpack_backdrop, unpack_band, menu,
                copy_error, progress, progress_shadow})
    if (s.windows.window_exists(n)) s.windows.close_window(n, true);
  s.windows.select_window(main);
  s.windows.clear_window();
  s.windows.write_field(3, 0, 66, " The Kelvo Install Program has been terminated. Kelvo has not");
  s.windows.write_field(4, 1, 66, "been installed. To install Kelvo, you must rerun the Kelvo");
  s.windows.write_field(5, 1, 66, "Install program.");
  s.windows.close_window(main, false);
  throw InstallTerminated{};
}

}  // namespace install
