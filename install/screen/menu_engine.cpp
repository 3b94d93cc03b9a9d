/*
 * Holds the position arithmetic and key handling shared by both menus, without touching the
 * screen. A position is the first visible item plus a row within the view; dispatch_key moves the
 * row freely and normalise turns an overshoot into scrolling.
 */
#include "install/screen/menus.h"

namespace install::screen {

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Needs r between 1 and n. With 20 items in 10 rows, moving down from {0, 9} gives {0, 10} and so
// {1, 9}, while {5, 18} passes the end and stops at {10, 9}. Moving up from {3, 0} gives {3, -1}
// and so {2, 0}.
MenuPos normalise(MenuPos pos, int n, int r) {
  if (pos.row >= 0 && pos.row < r) return pos;
  if (pos.top + pos.row >= n) return {n - r, r - 1};
  if (pos.top + pos.row < 0) return {0, 0};
  if (pos.row < 0) return {pos.top + pos.row, 0};
  return {pos.top + pos.row - r + 1, r - 1};
}

namespace {

std::optional<char> hot_letter(const std::string& item) {
  for (char c : item)
    if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

char to_upper(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }
char to_lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

}  // namespace

// An item's first capital anywhere in its text wins over a match on a first character in the
// second pass. That pass also serves digits, and among equal matches the earliest item is taken.
std::optional<int> hot_item(const std::vector<std::string>& items, uint8_t c) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (hot_letter(items[i]) == to_upper(c)) return static_cast<int>(i);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].empty() && items[i][0] == to_lower(c)) return static_cast<int>(i);
  return std::nullopt;
}

MenuStep dispatch_key(const KeySymbol& key, MenuPos pos, const std::vector<std::string>& items, int r,
                      bool selection_list) {
  const int n = static_cast<int>(items.size());
  // A page is one row less than the view so that one item stays visible; with a single row that
  // would be no movement at all, hence 3.
  const int page = r == 1 ? 3 : r - 1;
  switch (key.sym) {
    // Row -1 is no real position: callers must check the state before using it.
    case KeySym::esc: return {MenuState::esc, {0, -1}};
    case KeySym::fkey:
      if (key.fkey == 2 && selection_list) return {MenuState::redo, {0, -1}};
      if (key.fkey == 10) return {MenuState::stop, pos};
      return {MenuState::cont, pos};
    case KeySym::cr: return {MenuState::selection, pos};
    case KeySym::home: return {MenuState::cont, {0, 0}};
    case KeySym::end: return {MenuState::cont, {n - r, r - 1}};
    case KeySym::up: return {MenuState::cont, normalise({pos.top, pos.row - 1}, n, r)};
    case KeySym::down: return {MenuState::cont, normalise({pos.top, pos.row + 1}, n, r)};
    case KeySym::pgup: return {MenuState::cont, normalise({pos.top, pos.row - page}, n, r)};
    case KeySym::pgdn: return {MenuState::cont, normalise({pos.top, pos.row + page}, n, r)};
    case KeySym::char_:
      if (auto i = hot_item(items, key.ch)) {
        if (*i < r) return {MenuState::cont, {0, *i}};
        // An item beyond the first view lands on the last row: index 14 in 10 rows gives {5, 9}.
        return {MenuState::cont, {*i - r + 1, r - 1}};
      }
      return {MenuState::cont, pos};
    default: return {MenuState::cont, pos};
  }
}

}  // namespace install::screen
