// Fuzz target: arbitrary bytes as an archive for LHA.EXE. Whatever the bytes, the
// extractor must not crash, and nothing may be written outside the destination.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/console/scripted_console.h"
#include "platform/pc/pc.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 0;
  const fs::path root = pattern;
  fs::create_directories(root / "a");
  fs::create_directories(root / "c" / "OUT");
  {
    std::ofstream(root / "a" / "T.LZH", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  }
  {
    auto profile = platform::pc::parse_profile("diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart A:\\\n", root);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    pc.dos().resize_own_block(256);
    try {
      pc.dos().exec("Z:\\LHA.EXE", " x T C:\\OUT\\ -m -c");
    } catch (const std::exception&) {
    }
  }
  // Only C:\OUT may have gained entries; the archive's folder holds the archive alone.
  std::size_t outside = 0;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    const std::string first = rel.begin()->string();
    if (first == "c" && rel == fs::path("c")) continue;
    if (first == "c" && rel.string().rfind("c/OUT", 0) == 0) continue;
    if (rel == fs::path("a") || rel == fs::path("a/T.LZH")) continue;
    ++outside;
  }
  fs::remove_all(root);
  if (outside) abort();
  return 0;
}
