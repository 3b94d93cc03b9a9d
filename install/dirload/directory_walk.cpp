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

// DOS find-first and find-next on pattern with the directory bit in the search mask:
// each entry whose attribute has that bit, with its attribute byte, in the order DOS
// gives them; nothing when the pattern matches nothing or the drive cannot be read.
template <typename Yield>
void list_directories(Session& s, const std::string& pattern, Yield&& yield) {
  platform::FindState st;
  st.folders_only = true;
  try {
    for (auto e = s.sys.dos.find_first(pattern, platform::file_attr::directory, st);; e = s.sys.dos.find_next(st)) {
      if (e.attr & platform::file_attr::directory) yield(e.name, e.attr);
      if (!st.more()) break;
    }
  } catch (const DosError&) {
  }
}

// Gives tree the folders pattern lists as its children, in the order the walk enters
// them: the last listed first (so they stand in brolk.dba). Each waits for its level
// and path until it is entered. Only plain directories count: flagged ones are left
// out. The names are held packed while DOS lists them, so a wide folder's list costs
// its names and then room for exactly its trees (not a pending entry a name besides).
void add_listed_children(Session& s, Tree& tree, const std::string& pattern) {
  std::string names;  // each name followed by a 0 byte
  std::size_t count = 0;
  list_directories(s, pattern, [&](const std::string& listed, uint8_t attr) {
    if (attr != platform::file_attr::directory) return;
    // The upper case of the PC's names, not the plain code page table of the AUTOEXEC
    // rewrite, which would fold accented letters to bare ones (ú to U): on this PC a
    // folder listed as MúSICA is found only as MúSICA, never as MUSICA, so brolk.dba
    // records the name that leads back to the folder. Stored files show it: a folder
    // música is saved as M\xA3SICA.
    const std::string name = platform::dos_upper(listed);
    if (name == "." || name == "..") return;
    names += name;
    names += '\0';
    ++count;
  });
  if (count == 0) return;
  tree.children.reserve(count);
  for (std::size_t end = names.size(); end > 0;) {
    const std::size_t start = names.rfind('\0', end - 2) + 1;  // npos + 1 is 0: the first name
    tree.children.push_back(
        Tree{std::string_view(names).substr(start, end - 1 - start), 0, TreePath::left_to_parent(), {}});
    end = start;
  }
}

// Walks the folders below root (the drive's root, current), depth first: each folder
// is entered, given its path as DOS names it there and its level, listed, and left by
// "..". A folder that cannot be entered is left out. The level recorded is the walk's
// step count from 2 on (one step for each folder entered), as brolk.dba has always had
// it, wrapping at 16 bits. There is no recursion: the stack of open folders is the
// current branch, each with its partial tree and its listed children still to enter
// (the pending siblings), so only those are held at a time.
void walk(Session& s, Tree& root, const std::string& drive) {
  struct Open {
    Tree* tree;
    std::size_t next;                   // the child to enter next
    std::string path;                   // the tree's path
    std::vector<std::size_t> left_out;  // the children that could not be entered
  };
  add_listed_children(s, root, drive + "*.*");
  std::vector<Open> open;
  open.push_back({&root, 0, drive, {}});
  int16_t level = 2;
  for (;;) {
    Tree* entered = nullptr;
    while (!entered && !open.empty()) {
      Open& at = open.back();
      if (at.next == at.tree->children.size()) {
        if (!at.left_out.empty()) {
          std::size_t k = 0, gone = 0;
          at.tree->children.erase_if([&](const Tree&) {
            const bool drop = gone < at.left_out.size() && at.left_out[gone] == k++;
            if (drop) ++gone;
            return drop;
          });
        }
        open.pop_back();
        try_change(s, "..");
        continue;
      }
      Tree& child = at.tree->children[at.next];
      if (try_change(s, std::string(child.name))) entered = &child;
      else at.left_out.push_back(at.next);
      ++at.next;
    }
    if (!entered) return;
    std::string here = current(s);
    entered->level = level;
    level = static_cast<int16_t>(level + 1);
    entered->path = TreePath(here);
    entered->path.leave_to(open.back().path, entered->name);
    if (here.size() < 2 || here.substr(2) != "\\") add_listed_children(s, *entered, here + "\\*.*");
    open.push_back({entered, 0, std::move(here), {}});
  }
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

void load_one_drive(Session& s, const std::string& drive, uint8_t bar) {
  std::erase_if(s.db.trees, [&](const TreeList& t) { return !t.empty() && t.front().name == drive; });
  s.windows.write_field(0, 0, 38, "   LOADING DIRECTORIES ON DRIVE " + drive + "   ");
  s.windows.set_field_attr(0, 3, 32, bar);
  try {
    transfer::change_dir(s.sys.dos, drive);
    transfer::change_dir(s.sys.dos, drive.substr(0, 2));
  } catch (const DosError&) {
    return;
  }
  Tree root{drive, 1, drive, {}};
  walk(s, root, drive);
  store_first(s.db.trees, one_tree(std::move(root)));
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
