#pragma once
// The saved text form of the fact database: one fact per line, kinds in
// declaration order, each kind in chain order, no blank outside strings, CR LF after
// every line including the last. Read and written here alone.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "install/facts/fact_db.h"

namespace install::dirload {

class FactFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string write_facts(const FactDb& db);
// The same text handed to write in pieces of about 64 KB, in order.
void write_facts_in_pieces(const FactDb& db, const std::function<void(std::string_view)>& write);
// Reads the text form, storing every fact last in its chain. Throws FactFileError
// naming the file and line for anything it cannot read; nothing is stored then.
void read_facts(std::string_view text, FactDb& db, const std::string& file_name = "brolk.dba");

}  // namespace install::dirload
