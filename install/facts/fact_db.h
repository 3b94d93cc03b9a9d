#pragma once
// The installer's fact database: typed entries in memory, one ordered chain per
// kind, in two groups. Every store of the installer puts the new fact at the front
// of its chain (store_first); only reading a facts file appends (store_last).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace install {

// Colour scheme entry: kind 3 status-line text, 4 background and status-line
// filler, 5 boxes and menus.
struct Dbw {
  int16_t kind = 0;
  int16_t attr = 0;
  int16_t frame_attr = 0;
  bool operator==(const Dbw&) const = default;
};

// The answer of the last critical-error dialog: 1 try again, 0 stop.
struct Critical {
  int16_t answer = 1;
  bool operator==(const Critical&) const = default;
};

struct Tree;

// A list of trees. Its destructor takes nested lists apart one level at a time, so a
// tree of any depth (a file may hold thousands of levels) never recurses deeply.
class TreeList : public std::vector<Tree> {
 public:
  using std::vector<Tree>::vector;
  TreeList() = default;
  TreeList(const TreeList&) = default;
  TreeList(TreeList&&) noexcept = default;
  TreeList& operator=(const TreeList&) = default;
  TreeList& operator=(TreeList&&) noexcept = default;
  ~TreeList();
};

// One directory of a walked tree.
struct Tree {
  std::string name;
  int16_t level = 0;
  std::string path;
  TreeList children;
  bool operator==(const Tree&) const = default;
};

struct Subdirect {
  std::string name;
  std::string mark;
  bool operator==(const Subdirect&) const = default;
};

struct GlobVars {
  std::string pattern;
  int16_t level = 0;
  bool operator==(const GlobVars&) const = default;
};

template <class T>
using Chain = std::deque<T>;

template <class T>
void store_first(Chain<T>& chain, T fact) {
  chain.push_front(std::move(fact));
}

template <class T>
void store_last(Chain<T>& chain, T fact) {
  chain.push_back(std::move(fact));
}

struct FactDb {
  // Group A, the saved group, in the order of the saved file.
  Chain<Dbw> dbw;
  Chain<Critical> critical;
  Chain<std::string> language;
  Chain<int16_t> expand_it;
  Chain<int16_t> learn_mode;
  Chain<TreeList> trees;
  Chain<std::string> temp_files;
  // Group B, the directory walk's working facts.
  Chain<Subdirect> subdirect;
  Chain<TreeList> tree_str;
  Chain<GlobVars> glob_vars;
};

// The first dbw fact of a kind.
std::optional<Dbw> find_dbw(const FactDb& db, int kind);

}  // namespace install
