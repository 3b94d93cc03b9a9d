#include "install/facts/fact_db.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace install {

static_assert(sizeof(Tree) == 32, "a walked folder costs 32 bytes");

TreeName::TreeName(std::string_view name) {
  if (name.size() <= room) {
    std::memcpy(bytes_, name.data(), name.size());
    bytes_[room] = static_cast<char>(name.size());
    return;
  }
  char* text = new char[name.size()];
  std::memcpy(text, name.data(), name.size());
  const uint32_t length = static_cast<uint32_t>(name.size());
  std::memcpy(bytes_, &text, sizeof text);
  std::memcpy(bytes_ + sizeof text, &length, sizeof length);
  bytes_[room] = static_cast<char>(on_heap);
}

TreeName::TreeName(TreeName&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.bytes_[room] = 0;
}

TreeName& TreeName::operator=(const TreeName& other) {
  if (this != &other) *this = TreeName(other);
  return *this;
}

TreeName& TreeName::operator=(TreeName&& other) noexcept {
  if (this != &other) {
    this->~TreeName();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[room] = 0;
  }
  return *this;
}

TreeName::~TreeName() {
  if (!heap()) return;
  char* text = nullptr;
  std::memcpy(&text, bytes_, sizeof text);
  delete[] text;
}

std::string_view TreeName::view() const {
  if (!heap()) return std::string_view(bytes_, static_cast<unsigned char>(bytes_[room]));
  const char* text = nullptr;
  uint32_t length = 0;
  std::memcpy(&text, bytes_, sizeof text);
  std::memcpy(&length, bytes_ + sizeof text, sizeof length);
  return std::string_view(text, length);
}

static_assert(sizeof(TreeList::value_type) % 8 == 0 && alignof(Tree) <= 8, "trees follow an 8-byte header");

TreeList::TreeList(std::initializer_list<Tree> trees) {
  reserve(trees.size());
  for (const Tree& t : trees) push_back(t);
}

TreeList::TreeList(const TreeList& other) {
  reserve(other.size());
  for (const Tree& t : other) push_back(t);
}

TreeList& TreeList::operator=(const TreeList& other) {
  if (this != &other) *this = TreeList(other);
  return *this;
}

TreeList& TreeList::operator=(TreeList&& other) noexcept {
  if (this != &other) {
    TreeList gone(std::move(*this));  // taken apart by its own destructor
    items_ = other.items_;
    other.items_ = nullptr;
  }
  return *this;
}

TreeList::~TreeList() {
  if (!items_) return;
  std::vector<Tree*> pending;
  pending.push_back(items_);
  items_ = nullptr;
  while (!pending.empty()) {
    Tree* list = pending.back();
    pending.pop_back();
    Header* h = reinterpret_cast<Header*>(reinterpret_cast<char*>(list) - sizeof(Header));
    for (uint32_t i = 0; i < h->size; ++i) {
      TreeList& children = list[i].children;
      if (children.items_) pending.push_back(children.items_);
      children.items_ = nullptr;
    }
    free_block(list);
  }
}

TreeList::Header* TreeList::header() const {
  return reinterpret_cast<Header*>(reinterpret_cast<char*>(items_) - sizeof(Header));
}

// Destroys a block's trees (their children already taken away or empty) and the block.
void TreeList::free_block(Tree* items) noexcept {
  Header* h = reinterpret_cast<Header*>(reinterpret_cast<char*>(items) - sizeof(Header));
  for (uint32_t i = 0; i < h->size; ++i) items[i].~Tree();
  h->~Header();
  ::operator delete(static_cast<void*>(h));
}

std::size_t TreeList::size() const { return items_ ? header()->size : 0; }
Tree* TreeList::begin() { return items_; }
const Tree* TreeList::begin() const { return items_; }
Tree* TreeList::end() { return begin() + size(); }
const Tree* TreeList::end() const { return begin() + size(); }
Tree* TreeList::at(std::size_t i) { return begin() + i; }
const Tree* TreeList::at(std::size_t i) const { return begin() + i; }

void TreeList::push_back(Tree t) {
  const std::size_t n = size();
  if (!items_ || n == header()->room) reserve(n == 0 ? 1 : 2 * n);
  new (items_ + n) Tree(std::move(t));
  ++header()->size;
}

void TreeList::reserve(std::size_t n) {
  if (n <= (items_ ? header()->room : 0)) return;
  if (n > UINT32_MAX) throw std::length_error("a tree list of more than 2^32 trees");
  void* raw = ::operator new(sizeof(Header) + n * sizeof(Tree));
  Header* h = new (raw) Header{0, static_cast<uint32_t>(n)};
  Tree* items = reinterpret_cast<Tree*>(static_cast<char*>(raw) + sizeof(Header));
  for (Tree& t : *this) {
    new (items + h->size) Tree(std::move(t));
    ++h->size;
  }
  if (items_) free_block(items_);  // the trees left behind were moved from: no children
  items_ = items;
}

void TreeList::cut_to(Tree* new_end) {
  Tree* old_end = end();
  if (new_end == old_end) return;
  TreeList gone;  // the cut trees' children, taken apart without recursion
  for (Tree* t = new_end; t != old_end; ++t) {
    if (t->children.items_) gone.push_back(Tree{"", 0, TreePath::left_to_parent(), std::move(t->children)});
    t->~Tree();
  }
  header()->size = static_cast<uint32_t>(new_end - begin());
}

void TreeList::clear() { *this = TreeList(); }

bool operator==(const TreeList& a, const TreeList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

std::string TreePath::below(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (parent.empty() || parent.back() != '\\') path += '\\';
  path.append(name);
  return path;
}

void TreePath::leave_to(std::string_view parent, std::string_view name) {
  if (!full_) return;
  const std::string& p = *full_;
  const bool sep = parent.empty() || parent.back() != '\\';
  if (p.size() == parent.size() + (sep ? 1 : 0) + name.size() && p.compare(0, parent.size(), parent) == 0 &&
      (!sep || p[parent.size()] == '\\') && p.compare(p.size() - name.size(), name.size(), name) == 0)
    full_.reset();
}

void add_child(Tree& parent, std::string_view parent_path, Tree child) {
  child.path.leave_to(parent_path, child.name);
  parent.children.push_back(std::move(child));
}

// Compared with a stack of the lists still open, not by recursion: a tree may be
// thousands of levels deep. Each side's paths are followed from its own top.
bool Tree::operator==(const Tree& other) const {
  struct Open {
    const Tree* a;
    const Tree* b;
    std::string a_path, b_path;
  };
  auto full = [](const Tree& t, const std::string* parent) -> std::optional<std::string> {
    if (t.path.full()) return *t.path.full();
    if (!parent) return std::nullopt;
    return TreePath::below(*parent, t.name);
  };
  auto same_head = [&](const Tree& a, const Tree& b, const std::string* pa, const std::string* pb, Open& next) {
    if (a.name.view() != b.name.view() || a.level != b.level || a.children.size() != b.children.size()) return false;
    auto fa = full(a, pa), fb = full(b, pb);
    if (fa && fb) {
      if (*fa != *fb) return false;
    } else if (fa || fb) {
      return false;  // one side's path stands for something unknown here
    }
    next = Open{&a, &b, fa.value_or(""), fb.value_or("")};
    return true;
  };
  std::vector<Open> open(1);
  if (!same_head(*this, other, nullptr, nullptr, open[0])) return false;
  while (!open.empty()) {
    Open at = std::move(open.back());
    open.pop_back();
    for (std::size_t i = 0; i < at.a->children.size(); ++i) {
      Open next;
      if (!same_head(at.a->children[i], at.b->children[i], &at.a_path, &at.b_path, next)) return false;
      open.push_back(std::move(next));
    }
  }
  return true;
}

std::optional<Dbw> find_dbw(const FactDb& db, int kind) {
  for (const auto& d : db.dbw)
    if (d.kind == kind) return d;
  return std::nullopt;
}

}  // namespace install
