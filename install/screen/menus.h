#pragma once
// The two menu engines: the lighted-bar menu, which gives one chosen item, and the
// scrolling selection list, in which any number of items are marked.
#include <optional>
#include <string>
#include <vector>

#include "install/screen/keys.h"
#include "install/screen/ui.h"

namespace install::screen {

// The item number chosen (1 to N), or 0 for Esc; nothing for an empty item list.
std::optional<int> bar_menu(Ui& ui, int row, int col, int max_rows, int frame_flag,
                            const std::vector<std::string>& items, const std::string& title, int initial_item);

// The marked item numbers, newest first, after F10; the empty list after Esc;
// nothing after F2 or for an empty item list.
std::optional<std::vector<int>> select_list(Ui& ui, int row, int col, int max_rows, int frame_flag,
                                            const std::vector<std::string>& items, const std::string& title,
                                            std::vector<int> marked);

// Decimal text with a leading "0" below 10.
std::string two_digits(int n);

// The pieces both engines share, open for tests.
enum class MenuState { cont, selection, stop, esc, redo };

struct MenuPos {
  int top = 0;
  int row = 0;
  bool operator==(const MenuPos&) const = default;
};

// Brings a cursor position back into a list of n items shown in r rows.
MenuPos normalise(MenuPos pos, int n, int r);
// The item a character moves the bar to (0-based), if any.
std::optional<int> hot_item(const std::vector<std::string>& items, uint8_t c);

struct MenuStep {
  MenuState state = MenuState::cont;
  MenuPos pos;
};
MenuStep dispatch_key(const KeySymbol& key, MenuPos pos, const std::vector<std::string>& items, int r,
                      bool selection_list);

}  // namespace install::screen
