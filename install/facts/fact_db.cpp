#include "install/facts/fact_db.h"

namespace install {

TreeList::~TreeList() {
  std::vector<TreeList> pending;
  for (Tree& t : *this)
    if (!t.children.empty()) pending.push_back(std::move(t.children));
  while (!pending.empty()) {
    TreeList list = std::move(pending.back());
    pending.pop_back();
    for (Tree& t : list)
      if (!t.children.empty()) pending.push_back(std::move(t.children));
  }
}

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
    if (a.name != b.name || a.level != b.level || a.children.size() != b.children.size()) return false;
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
