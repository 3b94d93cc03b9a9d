#pragma once
// The window of a menu or selection list: its legend in the status line, its size
// and place, the optional drop shadow, and the redrawing of its items.
#include <span>
#include <string>
#include <vector>

#include "install/screen/furniture.h"

namespace install::screen {

struct MenuWindow {
  int item_count = 0;
  int visible_rows = 0;
  int content_width = 0;
  uint8_t item_attr = 0x07;  // the items' attribute, the colour scheme's box entry (5)
  int previous_window = 0;
  int drawn_top = -1;  // none drawn yet
};

MenuWindow open_menu_window(Ui& ui, int row, int col, int max_rows, int frame_flag,
                            const std::vector<std::string>& items, const std::string& title,
                            const std::string& legend, std::span<const int> spans, bool with_shadow);
// Writes the visible items when the top has changed, scrolling the rows (and their
// attributes) by the difference first.
void draw_menu_items(Ui& ui, MenuWindow& m, const std::vector<std::string>& items, int top);
// Closes the menu and its shadow, and puts the standard status line back.
void close_menu_window(Ui& ui, const MenuWindow& m);

}  // namespace install::screen
