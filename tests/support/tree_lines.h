#pragma once
// The trees of a fact database as lines, one for each folder: its path, a colon, and
// the names of its children in their order, the lines sorted (a tree compared with
// another walk's however the two were entered).
#include <string>
#include <vector>

#include "install/facts/fact_db.h"

namespace test_support {

std::vector<std::string> tree_lines(const install::FactDb& db);

}  // namespace test_support
