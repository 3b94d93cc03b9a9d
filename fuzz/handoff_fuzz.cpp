// Fuzz target: an arbitrary 80-byte hand-off buffer and COMSPEC value for the
// launcher's reading of the buffer. Guard bytes around the data segment and every
// byte outside the hand-off area, the tails and the interpreter path must stay as
// they were, and every outcome must be one of the status digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelv/data_segment.h"
#include "kelv/launcher.h"

namespace {
void require(bool condition) {
  if (!condition) std::abort();
}
bool writable(std::size_t offset) {
  using namespace kelv::layout;
  return (offset >= buffer && offset < guard) || (offset >= interpreter_tail && offset < argument_tail) ||
         (offset >= argument_tail && offset < interpreter_path) ||
         (offset >= interpreter_path && offset < handoff_area) || offset == app_tail + 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelv;
  constexpr std::size_t pad = 64;
  std::vector<uint8_t> memory(pad + layout::segment_bytes + pad, 0xA5);
  uint8_t* seg = memory.data() + pad;
  std::memset(seg, 0x5A, layout::segment_bytes);
  std::memcpy(seg + layout::handoff_area, "1111111111", 10);
  seg[layout::guard] = '$';
  std::memset(seg + layout::interpreter_path, 0, 80);
  const std::size_t take = std::min<std::size_t>(size, buffer_bytes);
  std::memset(seg + layout::buffer, 0, buffer_bytes);
  std::memcpy(seg + layout::buffer, data, take);
  // What follows the buffer's bytes is a COMSPEC value for the environment walk.
  const std::string_view prefix = "COMSPEC=";
  std::vector<uint8_t> env(prefix.begin(), prefix.end());
  for (std::size_t i = take; i < size; ++i) env.push_back(data[i]);
  env.push_back(0);
  env.push_back(0);
  find_comspec(env, std::span(seg + layout::interpreter_path, 80));
  const std::vector<uint8_t> before(memory);
  int starts = 0;
  const auto outcome = carry_out_command(
      std::span(seg, layout::segment_bytes),
      [&](const std::string& program, const std::string& tail) -> uint16_t {
        ++starts;
        require(!program.empty() && program.size() <= 80 && tail.size() <= 83);
        return static_cast<uint16_t>(program.size() % 3 == 0 ? 8 : program.size() % 3 == 1 ? 2 : 0);
      },
      [] {});
  require(outcome.status >= '1' && outcome.status <= '4');
  require(starts <= 1);
  for (std::size_t i = 0; i < memory.size(); ++i) {
    const bool inside = i >= pad && i < pad + layout::segment_bytes;
    if (!inside || !writable(i - pad)) require(memory[i] == before[i]);
  }
  require(seg[layout::guard] == '$' && std::memcmp(seg + layout::handoff_area, "1111111111", 10) == 0);
  return 0;
}
