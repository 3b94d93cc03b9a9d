/*
 * Sets up a throwaway machine for a test and turns its screen into text that can be compared.
 * TempDir holds the host folders of the media and removes them at the end. TestPc completes the
 * profile, makes the folders, lets the test prepare images, and then starts a Pc that owns the
 * scripted console. Since TestPc keeps only a plain pointer to that console, restart has to
 * replace both together. The screen functions give lines of UTF-8, and expected trims a test's
 * text the same way for screen_diff.
 */
#include "tests/support/test_pc.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/cp437.h"

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The calls below report through ec because an exception leaving a destructor would end the test
  // program.
  std::error_code ec;
  // Read-only files and folders made by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::folder(const std::string& relative) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path TempDir::file(const std::string& relative, const std::string& contents) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
  return p;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_host_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedTmpdir::ScopedTmpdir(const std::filesystem::path& folder) {
  const char* before = std::getenv("TMPDIR");
  // Tells an unset variable from an empty one, so that the destructor can unset it again.
  had_ = before != nullptr;
  // Copied now, because the setenv below may make the pointer from getenv invalid.
  before_ = before ? before : "";
  ::setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  if (had_) ::setenv("TMPDIR", before_.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TestPc::TestPc(const std::string& profile_text, std::unique_ptr<platform::console::ScriptedConsole> own_console,
               const std::function<void(const std::filesystem::path&)>& prepare) {
  std::string text = profile_text;
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.path().string());
  auto profile = platform::pc::parse_profile(text, dir.path());
  auto make = [](const platform::pc::Medium& m) {
    if (m.folder.extension() != ".img") std::filesystem::create_directories(m.folder);
  };
  for (const auto& d : profile.drives) {
    if (d.kind == platform::pc::DriveKind::fixed) make(d.fixed);
    for (const auto& m : d.diskettes) make(m);
  }
  // Runs once the folders exist and before the Pc is built, so images are in place when it starts.
  if (prepare) prepare(dir.path());
  // Kept for restart, since the Pc takes the other copy by move.
  profile_ = profile;
  auto scripted = own_console ? std::move(own_console) : std::make_unique<platform::console::ScriptedConsole>();
  // The pointer is taken before ownership passes to the Pc, and is valid only as long as that Pc
  // lives.
  console = scripted.get();
  pc = std::make_unique<platform::pc::Pc>(std::move(profile), std::move(scripted));
}

void TestPc::restart() {
  // The old PC goes first, so that two never run over the same folders. Its console goes with it:
  // undelivered keys are lost, and a test must fetch console anew.
  pc.reset();
  auto scripted = std::make_unique<platform::console::ScriptedConsole>();
  console = scripted.get();
  pc = std::make_unique<platform::pc::Pc>(profile_, std::move(scripted));
}

std::string basic_profile() {
  return "display colour\n"
         "diskette-drives 2\n"
         "diskette A: a\n"
         "drive C: c\n"
         "env COMSPEC=Z:\\COMMAND.COM\n"
         "start C:\\\n";
}

std::string screen_row(const platform::Video& video, int row) {
  std::string line;
  for (int c = 0; c < platform::screen_cols; ++c) line += platform::cp437_to_utf8(video.cell(row, c).ch);
  return line;
}

std::string screen_text(const platform::Video& video) {
  std::string out;
  for (int r = 0; r < platform::screen_rows; ++r) {
    std::string line = screen_row(video, r);
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string screen_attrs(const platform::Video& video, const std::map<uint8_t, char>& legend) {
  std::string out;
  for (int r = 0; r < platform::screen_rows; ++r) {
    for (int c = 0; c < platform::screen_cols; ++c) {
      auto it = legend.find(video.cell(r, c).attr);
      out += it == legend.end() ? '?' : it->second;
    }
    out += "\n";
  }
  return out;
}

std::string screen_diff(const std::string& actual, const std::string& expected_text) {
  std::istringstream a(actual), e(expected_text);
  std::string la, le, out;
  // Both texts are expected to end in a newline, as screen_text and expected leave them; rows
  // missing from the shorter one then count as blank. Lines after the 25th are not compared.
  for (int row = 0; row < 25; ++row) {
    std::getline(a, la);
    std::getline(e, le);
    if (la != le) out += "row " + std::to_string(row) + "\n  actual:   " + la + "\n  expected: " + le + "\n";
  }
  return out;
}

std::string expected(const std::string& raw) {
  // Only one newline is dropped, the one after a raw string's opening bracket, so a blank first
  // row can still be written.
  std::string text = raw.size() && raw[0] == '\n' ? raw.substr(1) : raw;
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace test_support
