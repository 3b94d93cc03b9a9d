/*
 * Asks the user what to do about a DOS critical error and turns the choice into retry or fail.
 * CriticalHandlerScope registers a callback; when it fires, critical_error_handler decodes the
 * registers, switches the break mode and runs critical_dialog. The answer is both returned to DOS
 * and stored in the fact database, where stop_if_critical can find it after the failed call.
 */
#include "install/flow/critical_dialog.h"

#include <string>
#include <vector>

#include "install/screen/furniture.h"
#include "install/screen/menus.h"

namespace install {
namespace {

struct DialogText {
  std::string row1;
  std::string row4;
  std::vector<std::string> items;
};

// Codes with a single "Okay" item can only lead to stop; the others offer retry as their second
// item, and critical_dialog depends on that order.
DialogText dialog_text(uint8_t code) {
  switch (code) {
    case 0x00: return {"The disk is write protected!", "> I cannot complete your task...", {"Okay"}};
    case 0x02:
      return {"The drive does not have a disk in it!", "> I should",
              {"stop what I am trying to do.", "try it again (You must place a disk in the drive.)"}};
    case 0x0C: return {"The disk is probably not formatted!", "> I cannot work with this disk...", {"Okay"}};
    default: return {"", "> I should", {"stop what I am doing.", "try it again."}};
  }
}

}  // namespace

int critical_dialog(Session& s, uint8_t error_code, int /*kind*/, int /*drive*/) {
  using namespace screen;
  // Closed before the snapshot is taken, so the restore at the end does not bring it back.
  if (s.windows.window_exists(window_no::readme)) s.windows.close_window(window_no::readme, true);
  // The dialog can come up in the middle of any step, over any windows: afterwards
  // the windows, the current one, the screen and the cursor are exactly as they were.
  const WindowLayer::Snapshot before = s.windows.snapshot();
  // Fallback attributes, used together: if any one of the three colour facts is missing, none of
  // the stored colours is taken.
  uint8_t a5 = 0x07, f5 = 0x07, a4 = 0x70, a3 = 0x70;
  auto d5 = find_dbw(s.db, 5), d4 = find_dbw(s.db, 4), d3 = find_dbw(s.db, 3);
  if (d5 && d4 && d3) {
    a5 = static_cast<uint8_t>(d5->attr);
    f5 = static_cast<uint8_t>(d5->frame_attr);
    a4 = static_cast<uint8_t>(d4->attr);
    a3 = static_cast<uint8_t>(d3->attr);
  }
  s.windows.beep();
  const DialogText text = dialog_text(error_code);
  s.windows.open_window(WindowSpec{window_no::critical_backdrop, a4, 0, "", 0, 0, 25, 80});
  shade_rows(s.windows, 24);
  s.windows.open_window(WindowSpec{window_no::critical_box, a5, f5, "SYSTEM ERROR", 8, 2, 8, 76});
  s.windows.write_newline();
  s.windows.write_field(1, 0, 1, ">");
  s.windows.write_field(1, 2, 60, text.row1);
  s.windows.write_field(2, 0, 74, std::string(78, '\xCD'));
  s.windows.set_field_attr(2, 0, 74, f5);
  const int len = static_cast<int>(text.row4.size());
  s.windows.write_field(4, 0, len + 3, text.row4);
  // Remembers whether the status window belongs to this dialog, so that one opened earlier is not
  // closed after the menu.
  bool opened_status = false;
  if (!s.windows.window_exists(window_no::status)) {
    s.windows.open_window(WindowSpec{window_no::status, a3, 0, "", 23, 1, 1, 78});
    opened_status = true;
  }
  Ui ui = s.ui();
  const int item = bar_menu(ui, 12, len + 3, 3, 1, text.items, "", 1).value_or(0);
  if (opened_status) s.windows.close_window(window_no::status, false);
  // Items 0 and 1 mean stop; only item 2 means retry.
  const int answer = item <= 1 ? 0 : 1;
  // Cleared first so that exactly one critical fact remains and an old stop answer cannot outlive
  // a retry.
  s.db.critical.clear();
  store_first(s.db.critical, Critical{static_cast<int16_t>(answer)});
  s.windows.close_current_window();
  s.windows.close_current_window();
  // Back exactly as it was, except that the status line shows the standard text, as
  // after every menu, in its own place in the stack.
  s.windows.restore(before);
  if (s.windows.window_exists(window_no::status)) put_standard_status_in_place(ui);
  return answer;
}

platform::CriticalAnswer critical_error_handler(Session& s, const platform::CriticalErrorInfo& info) {
  const auto code = static_cast<uint8_t>(info.di & 0xFF);
  // Bit 7 of AH set gives 0; otherwise bit 0 separates write (2) from read (1).
  const int kind = (info.ah & 0x80) ? 0 : ((info.ah & 0x01) ? 2 : 1);
  const int drive = info.al & 0x1F;
  platform::Machine& machine = s.sys.machine;
  const platform::BreakMode before = machine.break_mode();
  machine.set_break_mode(platform::BreakMode::polled);
  // The destructor puts the break mode back on every way out, including an exception from the
  // dialog.
  struct Restore {
    platform::Machine& m;
    platform::BreakMode mode;
    ~Restore() { m.set_break_mode(mode); }
  } restore{machine, before};
  const int answer = critical_dialog(s, code, kind, drive);
  return answer == 1 ? platform::CriticalAnswer::retry : platform::CriticalAnswer::fail;
}

CriticalHandlerScope::CriticalHandlerScope(Session& s) : machine_(s.sys.machine) {
  // The callback keeps a reference to the session, so the session must outlive this scope. Nested
  // scopes must end in reverse order for each to restore the right handler.
  previous_ = machine_.set_critical_handler(
      [&s](const platform::CriticalErrorInfo& info) { return critical_error_handler(s, info); });
}

CriticalHandlerScope::~CriticalHandlerScope() { machine_.set_critical_handler(std::move(previous_)); }

}  // namespace install
