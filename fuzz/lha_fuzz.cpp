// Fuzz target: arbitrary bytes as an archive for LHA.EXE, extracted into C:\OUT\.
// Whatever the bytes, the extractor must not crash, and after each run the host tree
// must hold nothing new outside C:\OUT\ (not in the sibling C:\OUTX\, which is there to
// be missed, not in the archive's folder, not in the folders above the drives) and the
// archive must be unchanged.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "tests/support/scripted_console.h"
#include "platform/pc/machine/pc.h"

namespace fs = std::filesystem;

namespace {

// The drives lie three folders down, so that a member climbing out of its drive by up
// to three levels still lands in the folder this target looks at.
const fs::path nest = fs::path("w") / "x" / "y";

bool inside_out(const fs::path& rel) {
  const fs::path out = nest / "c" / "OUT";
  auto r = rel.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++r)
    if (r == rel.end() || *r != *o) return false;
  return true;  // C:\OUT itself or beneath it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 0;
  const fs::path root = pattern;
  const fs::path drives = root / nest;
  fs::create_directories(drives / "a");
  fs::create_directories(drives / "c" / "OUT");
  fs::create_directories(drives / "c" / "OUTX");
  const std::string archive(reinterpret_cast<const char*>(data), size);
  std::ofstream(drives / "a" / "T.LZH", std::ios::binary) << archive;
  {
    auto profile = platform::pc::parse_profile("diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart A:\\\n",
                                               drives);
    platform::pc::Pc pc(std::move(profile), std::make_unique<platform::console::ScriptedConsole>());
    pc.dos().resize_own_block(256);
    try {
      pc.dos().exec("Z:\\LHA.EXE", " x T C:\\OUT\\ -m -c");
    } catch (const std::exception&) {
    }
  }
  const std::set<fs::path> expected{"w",        "w/x",           nest, nest / "a", nest / "a" / "T.LZH",
                                    nest / "c", nest / "c" / "OUTX"};
  std::size_t outside = 0;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    if (expected.count(rel) || inside_out(rel)) continue;
    std::fprintf(stderr, "lha_fuzz: %s is outside C:\\OUT\\\n", rel.c_str());
    ++outside;
  }
  std::ifstream in(drives / "a" / "T.LZH", std::ios::binary);
  const bool archive_kept = std::string(std::istreambuf_iterator<char>(in), {}) == archive;
  fs::remove_all(root);
  if (outside || !archive_kept) abort();
  return 0;
}
