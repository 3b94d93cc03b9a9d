#include "install/dirload/directory_walk.h"

#include <algorithm>
#include <optional>

#include "install/dirload/fact_file.h"
#include "install/screen/furniture.h"
#include "install/screen/menus.h"
#include "install/transfer/file_ops.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace install::dirload {

using platform::DosError;
using namespace screen;

namespace {

template <class T>
std::optional<T> take_first(Chain<T>& chain) {
  if (chain.empty()) return std::nullopt;
  T fact = std::move(chain.front());
  chain.pop_front();
  return fact;
}

void clear_group_b(Session& s) {
  s.db.tree_str.clear();
  s.db.subdirect.clear();
}

void close_progress(Session& s) {
  s.windows.close_window(window_no::progress, true);
  s.windows.close_window(window_no::progress_shadow, true);
}

std::string current(Session& s) { return transfer::current_dir(s.sys.dos); }

bool try_change(Session& s, const std::string& dir) {
  try {
    s.sys.dos.change_directory(dir);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

// A list holding one tree, built in place: a braced list would copy the tree.
TreeList one_tree(Tree t) {
  TreeList list;
  list.push_back(std::move(t));
  return list;
}

// Handles one pending entry: enter a subdirectory, or go back up and attach the
// finished child to its parent. A subdirectory that cannot be entered is left out
// and the next pending entry is handled instead (the walk would not end otherwise).
// The name of the subdirectory entered, if one was.
std::optional<std::string> handle_entry(Session& s, std::string name) {
  for (;;) {
    if (name != "..") {
      if (try_change(s, name)) return name;
      auto next = take_first(s.db.subdirect);
      if (!next) return std::nullopt;
      name = next->name;
      continue;
    }
    try_change(s, "..");
    auto next = take_first(s.db.subdirect);
    if (!next) return std::nullopt;
    auto child = take_first(s.db.tree_str);
    auto parent = take_first(s.db.tree_str);
    if (!child || !parent || parent->size() != 1) return std::nullopt;
    Tree& joined = parent->front();
    // The parent is not joined to its own yet: its path is written out.
    const std::string* parent_path = joined.path.full();
    for (auto& t : *child) {
      if (parent_path) add_child(joined, *parent_path, std::move(t));
      else joined.children.push_back(std::move(t));
    }
    store_first(s.db.tree_str, std::move(*parent));
    name = next->name;
  }
}

// One walk step; false when the walk has ended.
bool walk_step(Session& s) {
  auto glob = take_first(s.db.glob_vars);
  if (!glob) return false;
  if (glob->pattern.size() < 2 || glob->pattern.substr(2) != "\\\\*.*") {
    store_first(s.db.subdirect, Subdirect{"..", ""});
    std::size_t listed = 0;
    for (const auto& [raw, attr] : list_directories(s, glob->pattern)) {
      if (attr != platform::file_attr::directory) continue;
      // The upper case of the PC's names, not the plain code page table of the
      // AUTOEXEC rewrite, which would fold accented letters to bare ones (ú to U): on
      // this PC a folder listed as MúSICA is found only as MúSICA, never as MUSICA, so
      // brolk.dba records the name that leads back to the folder. Stored files show it:
      // a folder música is saved as M\xA3SICA.
      const std::string name = platform::dos_upper(raw);
      if (name == "." || name == "..") continue;
      store_first(s.db.subdirect, Subdirect{name, ""});
      ++listed;
    }
    // The listed folder's tree is on top: its children get room for all of them at
    // once, so a wide folder's list is never grown by copying.
    if (listed && !s.db.tree_str.empty() && s.db.tree_str.front().size() == 1)
      s.db.tree_str.front().front().children.reserve(listed);
  }
  auto top = take_first(s.db.subdirect);
  if (!top) return false;
  const auto entered = handle_entry(s, top->name);
  // The directory now current, once for the tree entered and the next pattern.
  const std::string here = current(s);
  if (entered) store_first(s.db.tree_str, one_tree(Tree{*entered, glob->level, here, {}}));
  store_first(s.db.glob_vars, GlobVars{here + "\\*.*", static_cast<int16_t>(glob->level + 1)});
  return true;
}

}  // namespace

std::vector<std::string> choose_drives(Session& s, const std::vector<std::string>& all_drives) {
  s.windows.clear_window();
  const std::pair<int, const char*> lines[] = {
      {2, "Kelvo needs to know what directories you have on"},
      {3, "each drive. Use the arrow keys (\x18,\x19) to move the"},
      {4, "cursor to each of your drives, then press <Enter>"},
      {5, "to select it. When you have selected all of your"},
      {6, "drives, press <F10>."},
      {8, "PLEASE NOTE:  You must first insert a diskette"},
      {9, "              (any diskette will do!) into each"},
      {10, "              diskette drive you select."},
  };
  for (const auto& [row, text] : lines) s.windows.write_field(row, 1, 55, text);
  Ui ui = s.ui();
  const auto marked = select_list(ui, 8, 60, 8, 1, all_drives, "Drives", {}).value_or(std::vector<int>{});
  if (marked.empty()) return {};
  s.windows.clear_window();
  std::vector<std::string> result;
  for (int k : marked) result.insert(result.begin(), all_drives[static_cast<std::size_t>(k - 1)] + "\\");
  return result;
}

std::vector<std::pair<std::string, uint8_t>> list_directories(Session& s, const std::string& pattern) {
  std::vector<std::pair<std::string, uint8_t>> out;
  platform::FindState st;
  try {
    for (auto e = s.sys.dos.find_first(pattern, platform::file_attr::directory, st);; e = s.sys.dos.find_next(st)) {
      if (e.attr & platform::file_attr::directory) out.emplace_back(e.name, e.attr);
      if (!st.more()) break;
    }
  } catch (const DosError&) {
  }
  return out;
}

void load_one_drive(Session& s, const std::string& drive, uint8_t bar) {
  std::erase_if(s.db.trees, [&](const TreeList& t) { return !t.empty() && t.front().name == drive; });
  s.windows.write_field(0, 0, 38, "   LOADING DIRECTORIES ON DRIVE " + drive + "   ");
  s.windows.set_field_attr(0, 3, 32, bar);
  try {
    transfer::change_dir(s.sys.dos, drive);
    transfer::change_dir(s.sys.dos, drive.substr(0, 2));
  } catch (const DosError&) {
    clear_group_b(s);
    return;
  }
  store_first(s.db.tree_str, one_tree(Tree{drive, 1, drive, {}}));
  store_first(s.db.glob_vars, GlobVars{drive + "*.*", 2});
  while (walk_step(s)) {
  }
  s.db.glob_vars.clear();
  if (s.db.tree_str.size() == 1) {
    store_first(s.db.trees, std::move(s.db.tree_str.front()));
  } else if (s.db.tree_str.size() == 2) {
    TreeList front = std::move(s.db.tree_str[0]);
    TreeList second = std::move(s.db.tree_str[1]);
    if (!second.empty()) {
      Tree root = std::move(second.front());
      const std::string root_path = root.path.full() ? *root.path.full() : std::string();
      for (auto& t : front) {
        if (root.path.full()) add_child(root, root_path, std::move(t));
        else root.children.push_back(std::move(t));
      }
      store_first(s.db.trees, one_tree(std::move(root)));
    }
  }
  clear_group_b(s);
}

bool load_directories(Session& s, const std::string& target_dir, const std::vector<std::string>& all_drives,
                      uint8_t bar) {
  const auto drives = choose_drives(s, all_drives);
  auto back_home = [&] {
    try {
      transfer::change_dir(s.sys.dos, target_dir);
      return true;
    } catch (const DosError&) {
      return false;
    }
  };
  if (drives.empty()) {
    close_progress(s);
    clear_group_b(s);
    return back_home();
  }
  s.windows.write_field(2, 0, 52, "> Please wait! I am loading your directories...");
  const SchemeColours box = scheme(s.db, 5);
  s.windows.open_window(WindowSpec{window_no::progress_shadow, shadow_attr, 0, "", 13, 20, 3, 40});
  s.windows.open_window(WindowSpec{window_no::progress, box.attr, box.frame_attr, "Loading Directories", 12, 18, 3, 40});
  for (const auto& d : drives) load_one_drive(s, d, bar);
  s.windows.close_current_window();
  s.windows.close_current_window();
  if (back_home()) return true;
  close_progress(s);
  clear_group_b(s);
  return back_home();
}

void save_directory_database(Session& s, int display_kind) {
  read_facts(transfer::read_whole_file(s.sys.dos, "brolk.dba"), s.db);
  s.db.dbw.clear();
  s.db.critical.clear();
  const bool mono = display_kind == 3;
  const Dbw scheme_facts[5] = {mono ? Dbw{1, 7, 7} : Dbw{1, 113, 113}, mono ? Dbw{2, 7, 7} : Dbw{2, 113, 113},
                               mono ? Dbw{3, 7, 7} : Dbw{3, 95, 7},    mono ? Dbw{4, 7, 7} : Dbw{4, 23, 23},
                               mono ? Dbw{5, 7, 7} : Dbw{5, 23, 23}};
  for (const Dbw& d : scheme_facts) store_first(s.db.dbw, d);
  // Written as it is made: a large tree's text is never held whole beside the tree.
  transfer::write_file_by_pieces(s.sys.dos, "brolk.dba",
                                 [&](const transfer::PieceWriter& write) { write_facts_in_pieces(s.db, write); });
}

}  // namespace install::dirload
