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

// A whole file read through DOS in chunks of the given size.
inline std::string read_all(platform::Dos& dos, const std::string& path, std::size_t chunk = 64) {
  const int h = dos.open(path, {});
  std::string out;
  std::vector<uint8_t> buf(chunk);
  for (std::size_t n; (n = dos.read(h, buf)) > 0;) out.append(reinterpret_cast<char*>(buf.data()), n);
  dos.close(h);
  return out;
}

}  // namespace test_support
