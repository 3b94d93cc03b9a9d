#include "install/facts/fact_db.h"

#include <algorithm>
#include <cstring>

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

TreeList::TreeList(std::initializer_list<Tree> trees) {
  if (trees.size() != 0) items_ = std::make_unique<std::vector<Tree>>(trees);
}

TreeList::TreeList(const TreeList& other)
    : items_(other.items_ ? std::make_unique<std::vector<Tree>>(*other.items_) : nullptr) {}

TreeList& TreeList::operator=(const TreeList& other) {
  if (this != &other) *this = TreeList(other);
  return *this;
}

TreeList& TreeList::operator=(TreeList&& other) noexcept {
  if (this != &other) {
    TreeList gone(std::move(*this));  // taken apart by its own destructor
    items_ = std::move(other.items_);
  }
  return *this;
}

TreeList::~TreeList() {
  if (!items_) return;
  std::vector<std::unique_ptr<std::vector<Tree>>> pending;
  pending.push_back(std::move(items_));
  while (!pending.empty()) {
    std::unique_ptr<std::vector<Tree>> list = std::move(pending.back());
    pending.pop_back();
    for (Tree& t : *list)
      if (t.children.items_) pending.push_back(std::move(t.children.items_));
  }
}

std::size_t TreeList::size() const { return items_ ? items_->size() : 0; }
Tree* TreeList::begin() { return items_ ? items_->data() : nullptr; }
const Tree* TreeList::begin() const { return items_ ? items_->data() : nullptr; }
Tree* TreeList::end() { return begin() + size(); }
const Tree* TreeList::end() const { return begin() + size(); }
Tree* TreeList::at(std::size_t i) { return begin() + i; }
const Tree* TreeList::at(std::size_t i) const { return begin() + i; }

std::vector<Tree>& TreeList::items() {
  if (!items_) items_ = std::make_unique<std::vector<Tree>>();
  return *items_;
}

void TreeList::push_back(Tree t) { items().push_back(std::move(t)); }
void TreeList::reserve(std::size_t n) {
  if (n > size()) items().reserve(n);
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
