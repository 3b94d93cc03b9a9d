#pragma once
// The installer's fact database: typed entries in memory, one ordered chain per
// kind, saved together. Every store of the installer puts the new fact at the front
// of its chain (store_first); only reading a facts file appends (store_last).
#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A tree's name: up to 13 bytes held in place (every DOS name and drive), a longer one
// (a file may hold any) on the heap, so that a walked tree of a hundred thousand
// folders holds no string of its own for them.
class TreeName {
 public:
  TreeName() { bytes_[room] = 0; }
  TreeName(std::string_view name);                                         // NOLINT: a name is a tree name
  TreeName(const std::string& name) : TreeName(std::string_view(name)) {}  // NOLINT
  TreeName(const char* name) : TreeName(std::string_view(name)) {}         // NOLINT
  TreeName(const TreeName& other) : TreeName(other.view()) {}
  TreeName(TreeName&& other) noexcept;
  TreeName& operator=(const TreeName& other);
  TreeName& operator=(TreeName&& other) noexcept;
  ~TreeName();

  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT: read as a string
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  friend bool operator==(const TreeName& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr std::size_t room = 13;
  static constexpr unsigned char on_heap = 0xFF;
  bool heap() const { return static_cast<unsigned char>(bytes_[room]) == on_heap; }
  // In place: the bytes, and their count in bytes_[room]. On the heap: the pointer and
  // the length (copied in and out, so the name needs no alignment) and on_heap there.
  char bytes_[room + 1];
};

// A list of trees: nothing but a pointer until it holds one (most folders of a tree
// hold none), then one block of its count, its room and the trees, so that a folder
// with children costs them and 8 bytes (not a vector's own block besides). Its
// destructor takes nested lists apart one level at a time, so a tree of any depth (a
// file may hold thousands of levels) never recurses deeply.
class TreeList {
 public:
  using value_type = Tree;
  using iterator = Tree*;
  using const_iterator = const Tree*;

  TreeList() = default;
  TreeList(std::initializer_list<Tree> trees);
  TreeList(const TreeList& other);
  TreeList(TreeList&& other) noexcept : items_(other.items_) { other.items_ = nullptr; }
  TreeList& operator=(const TreeList& other);
  TreeList& operator=(TreeList&&) noexcept;
  ~TreeList();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  Tree* begin();
  Tree* end();
  const Tree* begin() const;
  const Tree* end() const;
  Tree& operator[](std::size_t i) { return *at(i); }
  const Tree& operator[](std::size_t i) const { return *at(i); }
  Tree& front() { return *begin(); }
  const Tree& front() const { return *begin(); }
  Tree& back() { return *at(size() - 1); }
  const Tree& back() const { return *at(size() - 1); }
  void push_back(Tree t);
  void reserve(std::size_t n);
  void clear();
  // Removes the trees for which drop says so, keeping the order of the others.
  template <class Drop>
  void erase_if(Drop drop);
  friend bool operator==(const TreeList& a, const TreeList& b);

 private:
  struct Header {
    uint32_t size;
    uint32_t room;
  };
  Header* header() const;
  Tree* at(std::size_t i);
  const Tree* at(std::size_t i) const;
  void cut_to(Tree* new_end);  // the trees from new_end on are destroyed
  static void free_block(Tree* items) noexcept;
  Tree* items_ = nullptr;  // the first tree of the block, its Header just before it
};

// A tree's path: written out in full, or left as its parent's path and its own name
// (as nearly every walked folder's is: "D:\\" and SRC make "D:\\SRC", "D:\\SRC" and
// DOC make "D:\\SRC\\DOC"), which costs a wide or large tree no room of its own.
class TreePath {
 public:
  TreePath() : full_(std::make_unique<std::string>()) {}
  // A path left to the parent's path and the name.
  static TreePath left_to_parent() { return TreePath(nullptr); }
  TreePath(std::string path) : full_(std::make_unique<std::string>(std::move(path))) {}  // NOLINT: a path is a tree path
  TreePath(const char* path) : TreePath(std::string(path)) {}                             // NOLINT
  TreePath(const TreePath& other) : full_(other.full_ ? std::make_unique<std::string>(*other.full_) : nullptr) {}
  TreePath(TreePath&&) noexcept = default;
  TreePath& operator=(const TreePath& other) {
    if (this != &other) full_ = other.full_ ? std::make_unique<std::string>(*other.full_) : nullptr;
    return *this;
  }
  TreePath& operator=(TreePath&&) noexcept = default;

  // The path written out, or nothing when it is left to the parent's path and the name.
  const std::string* full() const { return full_.get(); }
  // The path of a tree named name below a folder whose path is parent.
  static std::string below(std::string_view parent, std::string_view name);
  // Leaves the path to the parent's path and the name, when it is just that.
  void leave_to(std::string_view parent, std::string_view name);
  // The path, given the parent's.
  std::string in(std::string_view parent, std::string_view name) const {
    return full_ ? *full_ : below(parent, name);
  }

 private:
  explicit TreePath(std::nullptr_t) {}
  std::unique_ptr<std::string> full_;
};

// One directory of a walked tree.
struct Tree {
  TreeName name;
  int16_t level = 0;
  TreePath path;
  TreeList children;
  // Trees are equal by what they hold, a path left to the parent as the path it stands for.
  bool operator==(const Tree& other) const;
};

template <class Drop>
void TreeList::erase_if(Drop drop) {
  if (items_) cut_to(std::remove_if(begin(), end(), drop));
}

// Adds child to parent's children, its path left to parent's when it is parent's path
// and its name; parent_path is parent's own path.
void add_child(Tree& parent, std::string_view parent_path, Tree child);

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
  // In the order of the saved file.
  Chain<Dbw> dbw;
  Chain<Critical> critical;
  Chain<std::string> language;
  Chain<int16_t> expand_it;
  Chain<int16_t> learn_mode;
  Chain<TreeList> trees;
  Chain<std::string> temp_files;
};

// The first dbw fact of a kind.
std::optional<Dbw> find_dbw(const FactDb& db, int kind);

}  // namespace install
