// Fuzz target: arbitrary bytes as a directory database. Whatever the reader accepts,
// writing it and reading that back gives the same facts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/dirload/fact_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace install;
  FactDb first;
  try {
    dirload::read_facts(std::string_view(reinterpret_cast<const char*>(data), size), first);
  } catch (const dirload::FactFileError&) {
    return 0;
  }
  const std::string written = dirload::write_facts(first);
  FactDb second;
  dirload::read_facts(written, second);  // a throw here is a finding too
  if (!(second.dbw == first.dbw && second.critical == first.critical && second.language == first.language &&
        second.expand_it == first.expand_it && second.learn_mode == first.learn_mode && second.trees == first.trees &&
        second.temp_files == first.temp_files))
    std::abort();
  if (dirload::write_facts(second) != written) std::abort();
  return 0;
}
