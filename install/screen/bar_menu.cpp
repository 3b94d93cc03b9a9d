/*
 * Shows a menu window and moves a highlighted bar through it until dispatch_key reports something
 * other than cont. Each turn draws the items, lights the bar, updates the two counters in the
 * status line and waits for a key.
 */
#include <algorithm>

#include "install/screen/menu_window.h"
#include "install/screen/menus.h"

namespace install::screen {

std::optional<int> bar_menu(Ui& ui, int row, int col, int max_rows, int frame_flag,
                            const std::vector<std::string>& items, const std::string& title, int initial_item) {
  if (items.empty()) return std::nullopt;
  MenuWindow m = open_menu_window(ui, row, col, max_rows, frame_flag, items, title, menu_legend_text(),
                                  menu_legend_spans, true);
  const uint8_t hl = reverse_attr(m.item_attr);
  // Item numbers count from 1 and positions from 0; an initial item of 0 or less starts on the
  // first.
  MenuPos pos = normalise({0, std::max(initial_item, 1) - 1}, m.item_count, m.visible_rows);
  MenuState state = MenuState::cont;
  while (state == MenuState::cont) {
    draw_menu_items(ui, m, items, pos.top);
    ui.windows.set_field_attr(pos.row, 0, m.content_width, hl);
    ui.windows.set_cursor(pos.row, 0);
    ui.windows.select_window(window_no::status);
    ui.windows.write_field(0, 32, 2, two_digits(pos.top + pos.row + 1));
    ui.windows.write_field(0, 42, 2, two_digits(m.item_count));
    // Field writes go to the current window, so the menu must be selected again after the
    // counters.
    ui.windows.select_window(window_no::menu);
    const int old_row = pos.row;
    MenuStep step = dispatch_key(read_key(ui.keyboard), pos, items, m.visible_rows, false);
    // The bar is taken off before the next draw, since scrolling would carry its attribute along.
    ui.windows.set_field_attr(old_row, 0, m.content_width, m.item_attr);
    state = step.state;
    if (state == MenuState::esc) break;
    pos = step.pos;
  }
  int result = 0;
  if (state != MenuState::esc) {
    ui.windows.set_field_attr(pos.row, 0, m.content_width, hl);
    result = pos.top + pos.row + 1;
  }
  close_menu_window(ui, m);
  return result;
}

}  // namespace install::screen
