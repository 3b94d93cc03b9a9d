// Fuzz target: arbitrary bytes as a .COM on the PC's CPU, for a bounded number of
// instructions. Whatever the code does (wild jumps, writes over the vector table and
// the BIOS's data, DOS calls with any registers, children started), the PC must not
// crash, and nothing may appear or change on the host outside the drives' folders.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/scripted_console.h"
#include "platform/pc/machine/pc.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xF000) return 0;
  std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 0;
  const fs::path root = pattern;
  const fs::path drives = root / "drives";
  fs::create_directories(drives / "a");
  fs::create_directories(drives / "c");
  std::ofstream(drives / "c" / "FUZZ.COM", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
  std::ofstream(root / "outside.txt") << "untouched";
  {
    auto profile = platform::pc::parse_profile("diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n",
                                               drives);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    pc.dos().resize_own_block(256);
    pc.x86().limit_instructions(200000);
    try {
      pc.dos().exec("C:\\FUZZ.COM", " A B");
    } catch (const std::exception&) {
    }
  }
  std::size_t outside = 0;
  for (auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name == "drives" || name == "outside.txt") continue;
    std::fprintf(stderr, "x86_fuzz: %s appeared outside the drives\n", name.c_str());
    ++outside;
  }
  std::ifstream in(root / "outside.txt");
  const bool kept = std::string(std::istreambuf_iterator<char>(in), {}) == "untouched";
  fs::remove_all(root);
  if (outside || !kept) abort();
  return 0;
}
