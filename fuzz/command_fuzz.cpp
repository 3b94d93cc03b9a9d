// Fuzz target: COMMAND.COM as outside input reaches it. The bytes are sections split
// at FFh bytes:
//   0  a command tail for Z:\COMMAND.COM ("/C line"), at most the 126 bytes DOS carries
//   1  the hand-off buffer an application leaves, carried out as the launcher does it,
//      through the real COMMAND.COM for a batch file
//   2  the keys typed, one a byte (03h is Ctrl-C), given as programs wait for keys
//   3-5  C:\A.BAT, C:\B.BAT and C:\SUB\C.BAT (PATH is C:\SUB;Z:\)
// Every drive is write-protected, so that nothing can be made on the host; afterwards
// the host tree must be exactly as it was written, DOS memory as it was, and the
// launcher's data segment changed only where it may be, with a status digit. A run
// polls the keyboard at most 400 times in each part (batch files that name themselves
// loop as on DOS until Ctrl-C), then its console gives up as a test's does.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelv/data_segment.h"
#include "kelv/launcher.h"
#include "tests/support/scripted_console.h"
#include "platform/dos_error.h"
#include "platform/pc/machine/pc.h"

namespace fs = std::filesystem;

namespace {

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

class BoundedConsole : public platform::console::ScriptedConsole {
 public:
  std::vector<platform::console::Event> poll(int timeout_ms) override {
    if (++polls_ > 400) throw platform::console::ScriptExhausted();
    return ScriptedConsole::poll(timeout_ms);
  }
  void renew() { polls_ = 0; }

 private:
  int polls_ = 0;
};

std::vector<std::string> sections(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) out.emplace_back();
    else out.back() += static_cast<char>(data[i]);
  }
  out.resize(std::max<std::size_t>(out.size(), 6));
  return out;
}

// Every entry beneath root with its contents (folders as "/").
std::map<fs::path, std::string> tree(const fs::path& root) {
  std::map<fs::path, std::string> entries;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string content = "/";
    if (!e.is_directory()) {
      std::ifstream in(e.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    entries[fs::relative(e.path(), root)] = content;
  }
  return entries;
}

bool may_change(std::size_t offset) {
  using namespace kelv::layout;
  return (offset >= interpreter_tail && offset < interpreter_path) || (offset >= buffer && offset < guard) ||
         offset == app_tail + 1;
}

struct WorkFolder {
  fs::path path;
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-command-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~WorkFolder() { fs::remove_all(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> part = sections(data, size);
  // Only a file that starts so could be started as a host program: none is made.
  for (int i = 3; i <= 5; ++i)
    if (part[i].rfind("#!", 0) == 0 || part[i].rfind("\x7f" "ELF", 0) == 0) return 0;
  WorkFolder work;
  if (work.path.empty()) return 0;
  const fs::path c = work.path / "c";
  fs::create_directories(c / "SUB");
  std::ofstream(c / "A.BAT", std::ios::binary) << part[3];
  std::ofstream(c / "B.BAT", std::ios::binary) << part[4];
  std::ofstream(c / "SUB" / "C.BAT", std::ios::binary) << part[5];
  const auto before = tree(work.path);

  auto console = std::make_unique<BoundedConsole>();
  BoundedConsole& keys = *console;
  for (char k : part[2]) {
    if (k == '\x03') console->ctrl_break();
    else console->key(platform::console::keys::ch(k));
  }
  auto profile = platform::pc::parse_profile(
      "drive C: c write-protected\nenv PATH=C:\\SUB;Z:\\\nenv COMSPEC=Z:\\COMMAND.COM\nenv NAME=KELVO\nstart C:\\\n",
      work.path);
  {
    platform::pc::Pc pc(std::move(profile), std::move(console));
    auto& dos = pc.dos();
    dos.resize_own_block(256);
    const uint16_t free_before = dos.largest_free_block();
    auto start = [&](const std::string& program, const std::string& tail) -> uint16_t {
      try {
        dos.exec(program, tail);
        return 0;
      } catch (const platform::DosError& e) {
        return e.code() ? e.code() : 1;
      }
    };
    try {
      if (!part[0].empty()) start("Z:\\COMMAND.COM", part[0].substr(0, 126));
    } catch (const std::exception&) {  // the console gave up
    }

    std::vector<uint8_t> segment(kelv::layout::segment_bytes, 0);
    std::memcpy(segment.data() + kelv::layout::handoff_area, "1111111111", 10);
    segment[kelv::layout::guard] = '$';
    kelv::find_comspec(dos.environment_block(), std::span(segment.data() + kelv::layout::interpreter_path, 80));
    std::memcpy(segment.data() + kelv::layout::buffer, part[1].data(),
                std::min(part[1].size(), kelv::buffer_bytes));
    const std::vector<uint8_t> kept = segment;
    keys.renew();
    try {
      const auto outcome = kelv::carry_out_command(segment, start, [] {});
      require(outcome.status >= '1' && outcome.status <= '4');
    } catch (const std::exception&) {
    }
    for (std::size_t i = 0; i < segment.size(); ++i)
      if (!may_change(i)) require(segment[i] == kept[i]);
    require(dos.largest_free_block() == free_before);
  }
  require(tree(work.path) == before);
  return 0;
}
