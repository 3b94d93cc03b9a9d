#pragma once
// Small helpers for tests that call DOS directly.
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_error.h"

namespace test_support {

// The DOS error a call throws, or 0 when it succeeds.
inline uint16_t error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::DosError& e) {
    return e.code();
  }
  return 0;
}

// Every name a find lists, in its order.
inline std::vector<std::string> find_all(platform::Dos& dos, const std::string& pattern,
                                         uint8_t mask = platform::file_attr::directory) {
  std::vector<std::string> names;
  platform::FindState st;
  try {
    for (auto e = dos.find_first(pattern, mask, st);; e = dos.find_next(st)) names.push_back(e.name);
  } catch (const platform::DosError&) {
  }
  return names;
}

}  // namespace test_support
