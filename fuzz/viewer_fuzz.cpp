// Fuzz target: an arbitrary README for the installer's viewer, scrolled by arbitrary
// keys. The first byte counts the key bytes that follow (each a key of the viewer's
// table, Esc added at the end); the rest is the file, read through the PC's DOS from
// C:\README. The viewer must end at Esc, leave the screen outside its window as it
// was, and show in its window consecutive lines of the file (LF ending a line, CRs
// dropped, tabs to the next multiple of 8) from one column, padded with blanks.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "install/offers/text_viewer.h"
#include "install/flow/session.h"
#include "tests/support/scripted_console.h"
#include "platform/pc/machine/pc.h"

namespace fs = std::filesystem;

namespace {

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

// The window the installer opens for the README: inside it 19 rows of 76 columns.
constexpr int top_row = 2, left_col = 2, rows = 19, cols = 76;

struct WorkFolder {
  fs::path path;
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-viewer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~WorkFolder() { fs::remove_all(path); }
};

// The file's lines as a reader sees them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  bool open = false;
  for (char c : text) {
    if (!open) lines.emplace_back();
    open = c != '\n';
    if (c != '\n' && c != '\r') lines.back() += c;
  }
  for (auto& l : lines) {
    std::string wide;
    for (char c : l) wide += c == '\t' ? std::string(8 - wide.size() % 8, ' ') : std::string(1, c);
    l = wide;
  }
  return lines;
}

bool shows(const platform::Video& screen, const std::vector<std::string>& lines, std::size_t top, std::size_t left) {
  for (int r = 0; r < rows; ++r) {
    const std::size_t index = top + static_cast<std::size_t>(r);
    const std::string line = index < lines.size() && left < lines[index].size() ? lines[index].substr(left) : "";
    for (int c = 0; c < cols; ++c) {
      const auto k = static_cast<std::size_t>(c);
      const uint8_t want = k < line.size() ? static_cast<uint8_t>(line[k]) : ' ';
      if (screen.cell(top_row + r, left_col + c).ch != want) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace keys = platform::console::keys;
  static const WorkFolder folder;  // only read by the PC: one for every input
  const std::size_t key_count = size ? std::min<std::size_t>(data[0], size - 1) : 0;
  const std::string text(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 1 + key_count),
                         size - std::min<std::size_t>(size, 1 + key_count));
  std::ofstream(folder.path / "README", std::ios::binary | std::ios::trunc) << text;

  auto console = std::make_unique<platform::console::ScriptedConsole>();
  const platform::Key table[] = {keys::up,  keys::down, keys::pgup,  keys::pgdn, keys::home,
                                 keys::end, keys::left, keys::right, keys::f2,   keys::ch('x')};
  for (std::size_t i = 0; i < key_count; ++i) console->key(table[data[1 + i] % std::size(table)]);
  console->key(keys::esc);
  auto profile = platform::pc::parse_profile("drive C: .\nbuiltin-drive none\nstart C:\\\n", folder.path);
  platform::pc::Pc pc(std::move(profile), std::move(console));
  install::Session s(pc.services());
  s.windows.open_window(install::screen::WindowSpec{7, 0x1F, 0x1E, "VIEW README", 1, 1, 21, 78});
  require(s.windows.inside_rows() == rows && s.windows.inside_cols() == cols);
  const platform::console::Frame before(pc.screen());
  {
    install::offers::LineFile file(s.sys.dos, "README");
    install::offers::view_text(s, file);  // a key wanted past the Esc throws: a finding
  }
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c) {
      const bool inside = r >= top_row && r < top_row + rows && c >= left_col && c < left_col + cols;
      const platform::Cell now = pc.screen().cell(r, c), was = before.cell(r, c);
      require(now.attr == was.attr && (inside || now.ch == was.ch));
    }
  const std::vector<std::string> lines = lines_of(text);
  const std::size_t last_top = lines.size() > rows ? lines.size() - rows : 0;
  std::size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, l.size());
  bool found = false;
  for (std::size_t top = 0; top <= last_top && !found; ++top)
    for (std::size_t left = 0; !found && left <= widest; left += 8) found = shows(pc.screen(), lines, top, left);
  require(found);
  return 0;
}
