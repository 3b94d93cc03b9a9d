/*
 * Scans the dbw chain from the front, so the newest store_first entry wins.
 */
#include "install/facts/fact_db.h"

namespace install {

std::optional<Dbw> find_dbw(const FactDb& db, int kind) {
  for (const auto& d : db.dbw)
    if (d.kind == kind) return d;
  return std::nullopt;
}

}  // namespace install
