#pragma once
// The trees of one trees fact, packed one after another in the order brolk.dba writes
// them: a tree, then its children, then the end of them. A walked folder costs its
// name and a byte or two: its level follows the tree before it, and its path is its
// parent's path and its name, so neither is written (a path that is something else is
// kept whole). A drive of a million folders is held in about its names, in chunks that
// are never copied as they fill. Built and read in that order only; two are equal when
// they hold the same trees.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install {

class Trees {
 public:
  Trees() = default;
  Trees(const Trees& other);
  Trees(Trees&&) noexcept = default;
  Trees& operator=(const Trees& other);
  Trees& operator=(Trees&&) noexcept = default;

  // A tree begins: its children follow, each begun and ended, then end_tree ends it.
  void begin_tree(std::string_view name, int16_t level, std::string_view path);
  void end_tree();
  bool empty() const { return chunks_.empty(); }
  // The first tree's name (the drive a walk began at); empty when there is none.
  std::string first_name() const;
  friend bool operator==(const Trees& a, const Trees& b);

  // The trees read back in the order they were built.
  class Reader {
   public:
    explicit Reader(const Trees& trees) : trees_(trees) {}
    enum class Step { begin, end, done };
    // begin: a tree begins (name, level, path and depth say which); end: the last tree
    // begun and not yet ended ends (depth says its depth); done: nothing is left.
    Step next();
    std::string_view name() const { return name_; }
    int16_t level() const { return level_; }
    const std::string& path() const { return paths_[depth_]; }
    std::size_t depth() const { return depth_; }  // 0 for a tree of the list itself

   private:
    const Trees& trees_;
    std::size_t chunk_ = 0, at_ = 0;
    std::size_t open_ = 0;  // trees begun and not ended
    std::size_t depth_ = 0;
    std::string_view name_;
    int16_t level_ = 0;
    bool ended_at_once_ = false;  // the tree just begun has no children
    std::vector<std::string> paths_;  // [k]: the path of the open tree at depth k; each keeps its room
  };

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0, room = 0;
  };
  // n bytes at the end, in a new chunk when the last has no room for them.
  char* room_for(std::size_t n);
  std::vector<Chunk> chunks_;
  std::vector<std::string> paths_;  // the paths of the trees begun and not yet ended
  // Where the head of the tree begun last lies, until anything else is written: a tree
  // that ends then has no children, and its head says so.
  struct Place {
    std::size_t chunk, at;
  };
  std::optional<Place> last_head_;
  int16_t last_level_ = 0;
  bool any_ = false;  // a tree has begun (its level is the one the next may follow)
};

// The path of a tree named name below a folder whose path is parent ("D:\" and SRC
// make "D:\SRC", "D:\SRC" and DOC make "D:\SRC\DOC").
std::string tree_path_below(std::string_view parent, std::string_view name);

}  // namespace install
