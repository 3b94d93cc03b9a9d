/*
 * Walks each tree with a stack of unfinished lines, moving a folder's line to the output when that
 * folder ends.
 */
#include "tests/support/tree_lines.h"

#include <algorithm>

namespace test_support {

std::vector<std::string> tree_lines(const install::FactDb& db) {
  using Step = install::Trees::Reader::Step;
  std::vector<std::string> out;
  for (const auto& trees : db.trees) {
    std::vector<std::string> open;  // the line of each tree still open
    install::Trees::Reader r(trees);
    for (auto step = r.next(); step != Step::done; step = r.next()) {
      if (step == Step::begin) {
        // Done before the push, while back is still the parent; a root has none.
        if (!open.empty()) open.back() += " " + std::string(r.name());
        open.push_back(r.path() + ":");
      } else {
        out.push_back(std::move(open.back()));
        open.pop_back();
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace test_support
