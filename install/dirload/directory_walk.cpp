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

// The folders listed and not yet entered, of every folder open on the walk's branch, on
// one stack: a folder's children go on in the order DOS lists them and are entered
// from the last (so they stand in brolk.dba in that order), and the children of the
// one entered go on above its waiting siblings. So only the branch's waiting siblings
// are held, packed in chunks that are given back as they empty.
class WaitingNames {
 public:
  void push(std::string_view name) {
    // Each name is followed by its length in a byte (a DOS name has 12 at most).
    const std::size_t bytes = name.size() + 1;
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < bytes) {
      chunks_.emplace_back();
      chunks_.back().reserve(chunk_bytes);
    }
    std::string& c = chunks_.back();
    c.append(name);
    c += static_cast<char>(name.size());
  }
  std::string pop() {
    std::string& c = chunks_.back();
    const std::size_t size = static_cast<uint8_t>(c.back());
    c.pop_back();
    std::string name = c.substr(c.size() - size);
    c.resize(c.size() - size);
    if (c.empty() && chunks_.size() > 1) chunks_.pop_back();
    return name;
  }

 private:
  // A string's room is one byte short of its block: blocks of 64 KB, as the packed trees
  // take, so the trees that grow as names are entered take the blocks given back.
  static constexpr std::size_t chunk_bytes = 64 * 1024 - 1;
  std::vector<std::string> chunks_;
};

// Puts the folders pattern lists on the waiting stack and says how many there are.
// Only plain directories count: flagged ones are left out.
std::size_t list_children(Session& s, WaitingNames& waiting, const std::string& pattern) {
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
    waiting.push(name);
    ++count;
  });
  return count;
}

// Walks the folders below drive (its root, current), depth first, into trees: each
// folder is entered, written with its path as DOS names it there and its level,
// listed, and left by "..". A folder that cannot be entered is left out. The level
// recorded is the walk's step count from 2 on (one step for each folder entered), as
// brolk.dba has always had it, wrapping at 16 bits. There is no recursion: open holds,
// for each folder on the current branch, how many of its children still wait.
void walk(Session& s, Trees& trees, const std::string& drive) {
  WaitingNames waiting;
  trees.begin_tree(drive, 1, drive);
  std::vector<std::size_t> open = {list_children(s, waiting, drive + "*.*")};
  int16_t level = 2;
  while (!open.empty()) {
    if (open.back() == 0) {
      open.pop_back();
      trees.end_tree();
      try_change(s, "..");
      continue;
    }
    --open.back();
    const std::string name = waiting.pop();
    if (!try_change(s, name)) continue;
    const std::string here = current(s);
    trees.begin_tree(name, level, here);
    level = static_cast<int16_t>(level + 1);
    const bool at_root = here.size() >= 2 && here.compare(2, std::string::npos, "\\") == 0;
    open.push_back(at_root ? 0 : list_children(s, waiting, here + "\\*.*"));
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
  // Marking nothing and leaving the list without a result both end here with no drives.
  if (marked.empty()) return {};
  s.windows.clear_window();
  std::vector<std::string> result;
  // The marks count from 1. Inserting at the front reverses them, and storing each loaded tree
  // first reverses them again: marking A: and C: loads C: and then A:, which leaves A: ahead of C:
  // in the database.
  for (int k : marked) result.insert(result.begin(), all_drives[static_cast<std::size_t>(k - 1)] + "\\");
  return result;
}

void load_one_drive(Session& s, const std::string& drive, uint8_t bar) {
  std::erase_if(s.db.trees, [&](const Trees& t) { return t.first_name() == drive; });
  s.windows.write_field(0, 0, 38, "   LOADING DIRECTORIES ON DRIVE " + drive + "   ");
  s.windows.set_field_attr(0, 3, 32, bar);
  try {
    transfer::change_dir(s.sys.dos, drive);
    transfer::change_dir(s.sys.dos, drive.substr(0, 2));
  } catch (const DosError&) {
    return;
  }
  Trees trees;
  walk(s, trees, drive);
  store_first(s.db.trees, std::move(trees));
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
