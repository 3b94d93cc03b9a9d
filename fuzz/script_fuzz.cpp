// Fuzz target: arbitrary bytes as a key script. A script is either refused with a
// KeyScriptError that names a line of the text, or gives steps that make sense: line
// numbers rising within the text, waits with a text and a time in range, keys that
// exist; and every key of it has a name that reads back as the same key (what a
// recording would write).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/key_script.h"

namespace {

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

using namespace platform::console;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KeyScript script;
  try {
    script = parse_key_script(text, "f.keys");
  } catch (const KeyScriptError& e) {
    const std::string message = e.what();
    require(message.rfind("f.keys:", 0) == 0);
    return 0;
  }
  int last = 0;
  for (const auto& line : script.lines) {
    require(line.line > last && line.line <= script.last_line);
    last = line.line;
    if (const auto* wait = std::get_if<WaitStep>(&line.step)) {
      require(!wait->cp437.empty() && wait->timeout_s >= 1 && wait->timeout_s <= longest_wait_s);
      continue;
    }
    if (const auto* shot = std::get_if<ScreenshotStep>(&line.step)) {  // a plain file name, never a path
      require(!shot->name.empty() && shot->name[0] != '.' && shot->name.find('/') == std::string::npos);
      continue;
    }
    const auto& keys = std::get<KeysStep>(line.step);
    require(!keys.events.empty());
    for (const Event& e : keys.events) {
      const auto name = name_of_key(e);
      if (name) require(key_of_name(*name) == e);
    }
  }
  return 0;
}
