#pragma once
// A PC for tests: a machine profile over folders in a temporary directory, and a
// scripted console whose keys the test writes.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tests/support/scripted_console.h"
#include "platform/pc/machine/pc.h"

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Makes a folder (and its parents) below the temporary directory.
  std::filesystem::path folder(const std::string& relative) const;
  // Writes a file below the temporary directory, making its folders.
  std::filesystem::path file(const std::string& relative, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

std::string read_host_file(const std::filesystem::path& file);

// TMPDIR names a folder for the life of the object, and comes back however the test ends.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& folder);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  bool had_ = false;
  std::string before_;
};

struct TestPc {
  // profile_text is a machine profile; its relative folders lie in the temporary
  // directory, and "{dir}" stands for that directory's host path. A test may bring a
  // scripted console of its own making.
  // Media whose names end in ".img" are FAT images that prepare (given the temporary
  // directory) makes before the PC starts; every other medium is a folder made here.
  explicit TestPc(const std::string& profile_text,
                  std::unique_ptr<platform::console::ScriptedConsole> own_console = nullptr,
                  const std::function<void(const std::filesystem::path&)>& prepare = {});
  // The next start of the same machine: a new PC over the same folders, a new console.
  void restart();
  TempDir dir;
  platform::console::ScriptedConsole* console = nullptr;
  std::unique_ptr<platform::pc::Pc> pc;
  platform::pc::PcDos& dos() { return pc->dos(); }
  platform::pc::TextScreen& screen() { return pc->screen(); }

 private:
  platform::pc::MachineProfile profile_;
};

// A colour machine with two diskette drives (A: holding the folder a/) and C: over c/.
std::string basic_profile();

// The screen as 25 lines of UTF-8 text without trailing blanks.
std::string screen_text(const platform::Video& video);
// One row of the screen as text, trailing blanks kept.
std::string screen_row(const platform::Video& video, int row);
// The attributes as 25 lines, one legend character per cell ('?' for attributes not in it).
std::string screen_attrs(const platform::Video& video, const std::map<uint8_t, char>& legend);
// The rows in which two screens (as screen_text gives them) differ, numbered; empty when equal.
std::string screen_diff(const std::string& actual, const std::string& expected_text);
// Trims the first newline of a raw string and the trailing blanks of every line.
std::string expected(const std::string& raw);

}  // namespace test_support
