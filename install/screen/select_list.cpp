/*
 * Shows a scrolling list in which a key toggles the mark on the item at the cursor. Marks are kept
 * as item numbers counted from 1 and turned into highlighted rows on each turn; the position
 * itself shows only as the cursor.
 */
#include <algorithm>

#include "install/screen/menu_window.h"
#include "install/screen/menus.h"

namespace install::screen {

std::optional<std::vector<int>> select_list(Ui& ui, int row, int col, int max_rows, int frame_flag,
                                            const std::vector<std::string>& items, const std::string& title,
                                            std::vector<int> marked) {
  if (items.empty()) return std::nullopt;
  MenuWindow m = open_menu_window(ui, row, col, max_rows, frame_flag, items, title, select_legend_text(),
                                  select_legend_spans, false);
  const uint8_t hl = reverse_attr(m.item_attr);
  MenuPos pos{0, 0};
  MenuState state = MenuState::cont;
  for (;;) {
    draw_menu_items(ui, m, items, pos.top);
    // Done every turn, because rows scrolled into view arrive in the plain colour. Item 7 with top
    // 4 falls on row 2; marks outside the visible rows are skipped.
    for (int k : marked) {
      const int r = k - pos.top - 1;
      if (r >= 0 && r < m.visible_rows) ui.windows.set_field_attr(r, 0, m.content_width, hl);
    }
    ui.windows.set_cursor(pos.row, 0);
    ui.windows.select_window(window_no::status);
    ui.windows.write_field(0, 16, 1, std::to_string(pos.top + pos.row + 1));
    ui.windows.write_field(0, 25, 1, std::to_string(m.item_count));
    ui.windows.select_window(window_no::menu);
    MenuStep step = dispatch_key(read_key(ui.keyboard), pos, items, m.visible_rows, true);
    state = step.state;
    if (state == MenuState::stop || state == MenuState::esc || state == MenuState::redo) break;
    pos = step.pos;
    if (state == MenuState::selection) {
      const int k = pos.top + pos.row + 1;
      auto it = std::find(marked.begin(), marked.end(), k);
      if (it != marked.end()) {
        marked.erase(it);
        // The colour is reset here because the loop above only lights rows and never clears one.
        ui.windows.set_field_attr(pos.row, 0, m.content_width, m.item_attr);
      } else {
        // Put in front to keep the newest first; its row is lit on the next turn.
        marked.insert(marked.begin(), k);
      }
    }
  }
  close_menu_window(ui, m);
  if (state == MenuState::redo) return std::nullopt;
  if (state == MenuState::esc) return std::vector<int>{};
  return marked;
}

}  // namespace install::screen
