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

std::optional<Dbw> find_dbw(const FactDb& db, int kind) {
  for (const auto& d : db.dbw)
    if (d.kind == kind) return d;
  return std::nullopt;
}

}  // namespace install
