/*
 * Builds the list that pairs the byte sequences a terminal sends with BIOS key events, taking the
 * sequences from terminfo. One builder does the work through a lookup function, so it never
 * touches ncurses itself. The two loaders pass it a lookup that asks whichever entry is current in
 * ncurses' global cur_term, so an entry must be set up before the table is built. The loader for a
 * named terminal switches that global for the duration of the build and puts the earlier one back.
 */
#include "platform/console/terminfo_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/console/bios_keys.h"

namespace platform::console {
namespace {

// Several rows may name the same key, since entries differ in which capability they define for it;
// Shift-Up is listed under both kri and kUP.
struct CursorCap {
  const char* name;
  CursorKey key;
  Modifier mod;
};

// The cursor block and the keypad, plain, shifted (which the BIOS does not tell
// apart), and the extended names xterm gives the Ctrl and Alt forms.
constexpr std::array<CursorCap, 47> cursor_caps = {{
    {"kcuu1", CursorKey::up, Modifier::none},     {"kcud1", CursorKey::down, Modifier::none},
    {"kcuf1", CursorKey::right, Modifier::none},  {"kcub1", CursorKey::left, Modifier::none},
    {"khome", CursorKey::home, Modifier::none},   {"kend", CursorKey::end, Modifier::none},
    {"kich1", CursorKey::ins, Modifier::none},    {"kdch1", CursorKey::del, Modifier::none},
    {"kpp", CursorKey::pgup, Modifier::none},     {"knp", CursorKey::pgdn, Modifier::none},
    {"ka1", CursorKey::home, Modifier::none},     {"ka3", CursorKey::pgup, Modifier::none},
    {"kb2", CursorKey::centre, Modifier::none},   {"kbeg", CursorKey::centre, Modifier::none},
    {"kc1", CursorKey::end, Modifier::none},      {"kc3", CursorKey::pgdn, Modifier::none},
    {"kri", CursorKey::up, Modifier::shift},      {"kind", CursorKey::down, Modifier::shift},
    {"kRIT", CursorKey::right, Modifier::shift},  {"kLFT", CursorKey::left, Modifier::shift},
    {"kHOM", CursorKey::home, Modifier::shift},   {"kEND", CursorKey::end, Modifier::shift},
    {"kIC", CursorKey::ins, Modifier::shift},     {"kDC", CursorKey::del, Modifier::shift},
    {"kPRV", CursorKey::pgup, Modifier::shift},   {"kNXT", CursorKey::pgdn, Modifier::shift},
    {"kUP5", CursorKey::up, Modifier::ctrl},      {"kDN5", CursorKey::down, Modifier::ctrl},
    {"kRIT5", CursorKey::right, Modifier::ctrl},  {"kLFT5", CursorKey::left, Modifier::ctrl},
    {"kHOM5", CursorKey::home, Modifier::ctrl},   {"kEND5", CursorKey::end, Modifier::ctrl},
    {"kIC5", CursorKey::ins, Modifier::ctrl},     {"kDC5", CursorKey::del, Modifier::ctrl},
    {"kPRV5", CursorKey::pgup, Modifier::ctrl},   {"kNXT5", CursorKey::pgdn, Modifier::ctrl},
    {"kUP3", CursorKey::up, Modifier::alt},       {"kDN3", CursorKey::down, Modifier::alt},
    {"kRIT3", CursorKey::right, Modifier::alt},   {"kLFT3", CursorKey::left, Modifier::alt},
    {"kHOM3", CursorKey::home, Modifier::alt},    {"kEND3", CursorKey::end, Modifier::alt},
    {"kIC3", CursorKey::ins, Modifier::alt},      {"kDC3", CursorKey::del, Modifier::alt},
    {"kPRV3", CursorKey::pgup, Modifier::alt},    {"kNXT3", CursorKey::pgdn, Modifier::alt},
    {"kUP", CursorKey::up, Modifier::shift},
}};

// kfN as a key, or nothing for a number without a BIOS key.
std::optional<Event> numbered_function_key(int n, bool modifier_groups) {
  if (!modifier_groups) {
    if (n <= 10) return function_key(n, Modifier::none);
    if (n <= 20) return function_key(n - 10, Modifier::shift);
    return std::nullopt;
  }
  // Indexed by blocks of twelve. The repeated Ctrl and Alt make kf37 another Ctrl-F1, like kf25,
  // and kf61 another Alt-F1, like kf49.
  static constexpr std::array<Modifier, 6> groups = {Modifier::none, Modifier::shift, Modifier::ctrl,
                                                     Modifier::ctrl, Modifier::alt,   Modifier::alt};
  // Counting from zero keeps kf12 in the first block: 11 / 12 is 0. For kf30, 29 / 12 = 2 selects
  // Ctrl and 29 % 12 + 1 = 6 gives Ctrl-F6.
  const int group = (n - 1) / 12;
  if (group >= static_cast<int>(groups.size())) return std::nullopt;
  return function_key((n - 1) % 12 + 1, groups[static_cast<std::size_t>(group)]);
}

std::optional<std::string> string_capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // tigetstr answers null for an absent capability and -1 for a name that is not a string
  // capability. An empty sequence counts as absent too, as it has no bytes to recognise.
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return std::nullopt;
  // The copy lets the table outlive the entry, which load_terminal_key_table frees once the table
  // is built.
  return std::string(value);
}

}  // namespace

KeyTable key_table_from_capabilities(const CapabilityLookup& lookup) {
  KeyTable table;
  auto add = [&](const char* name, const Event& e) {
    if (auto bytes = lookup(name)) table.push_back({*bytes, e});
  };
  const auto kf13 = lookup("kf13");
  // A semicolon marks a modifier parameter, as in ESC [1;2P. Without kf13 the blocks of twelve
  // also apply, which keeps kf11 and kf12 as plain F11 and F12.
  const bool modifier_groups = !kf13 || kf13->find(';') != std::string::npos;
  for (int n = 1; n <= 63; ++n) {
    const std::string name = "kf" + std::to_string(n);
    if (auto e = numbered_function_key(n, modifier_groups)) add(name.c_str(), *e);
  }
  for (const auto& c : cursor_caps) add(c.name, cursor_key(c.key, c.mod));
  add("kcbt", bios_key(0, 0x0F));
  add("kent", enter_key());
  return table;
}

KeyTable current_terminal_key_table() { return key_table_from_capabilities(string_capability); }

std::optional<KeyTable> load_terminal_key_table(const std::string& term) {
  TERMINAL* before = cur_term;
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int error = 0;
  std::optional<KeyTable> table;
  // Given an error pointer, setupterm returns a failure for an unknown name instead of ending the
  // program.
  if (fd >= 0 && setupterm(term.c_str(), fd, &error) == OK) {
    table = current_terminal_key_table();
    del_curterm(cur_term);
  }
  if (fd >= 0) ::close(fd);
  // Runs after failure as well, so a running screen keeps its own entry.
  set_curterm(before);
  return table;
}

}  // namespace platform::console
