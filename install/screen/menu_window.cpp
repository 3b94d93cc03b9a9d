/*
 * Opens, fills and closes the window that bar_menu and select_list share. The MenuWindow made on
 * opening carries the sizes, the item colour and the previously current window through to the
 * close.
 */
#include "install/screen/menu_window.h"

#include <algorithm>

namespace install::screen {

MenuWindow open_menu_window(Ui& ui, int row, int col, int max_rows, int frame_flag,
                            const std::vector<std::string>& items, const std::string& title,
                            const std::string& legend, std::span<const int> spans, bool with_shadow) {
  MenuWindow m;
  m.item_count = static_cast<int>(items.size());
  const SchemeColours box = scheme(ui.db, 5);
  m.item_attr = box.attr;
  const uint8_t frame_attr = frame_flag ? box.frame_attr : 0;
  m.previous_window = show_status(ui, legend, spans).window;
  // The title needs 4 columns more than its length: 8 characters give at least 12, and a longer
  // item widens that.
  m.content_width = static_cast<int>(title.size()) + 4;
  for (const auto& item : items) m.content_width = std::max(m.content_width, static_cast<int>(item.size()));
  m.visible_rows = std::min(m.item_count, max_rows);
  const int height = m.visible_rows + (frame_flag ? 2 : 0);
  const int width = m.content_width + (frame_flag ? 2 : 0);
  // Moves the menu up or left until it fits: on 25 rows, height 8 asked for at row 20 opens at row
  // 17.
  const int top = std::min(row, platform::screen_rows - height);
  const int left = std::min(col, platform::screen_cols - width);
  if (with_shadow && top + 1 < platform::screen_rows && left + 2 < platform::screen_cols) {
    // A menu at the right or bottom edge would push its shadow off the screen: the
    // shadow is cut to what fits.
    WindowSpec shadow{window_no::menu_shadow, 0x07, 0, "", top + 1, left + 2,
                      std::min(height, platform::screen_rows - (top + 1)), std::min(width, platform::screen_cols - (left + 2))};
    // The characters beneath stay and only their attribute changes, so the text shows through the
    // shadow.
    shadow.clear = false;
    ui.windows.open_window(shadow);
    ui.windows.recolour_window(shadow_attr);
  }
  ui.windows.open_window(WindowSpec{window_no::menu, m.item_attr, frame_attr, title, top, left, height, width});
  return m;
}

void draw_menu_items(Ui& ui, MenuWindow& m, const std::vector<std::string>& items, int top) {
  if (top == m.drawn_top) return;
  // Nothing is scrolled on the first draw, when drawn_top is -1.
  if (m.drawn_top >= 0) ui.windows.scroll_window(top - m.drawn_top, 0);
  for (int r = 0; r < m.visible_rows; ++r) ui.windows.write_field(r, 0, m.content_width, items[static_cast<std::size_t>(top + r)]);
  m.drawn_top = top;
}

void close_menu_window(Ui& ui, const MenuWindow& m) {
  // The menu must be the current window here. A list opened without a shadow is no problem, since
  // close_window ignores a number that is not open.
  ui.windows.close_current_window();
  ui.windows.close_window(window_no::menu_shadow, true);
  restore_status(ui, m.previous_window);
}

}  // namespace install::screen
