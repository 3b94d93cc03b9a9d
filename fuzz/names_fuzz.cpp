// Fuzz target: host names turned into DOS names. The bytes are host names, each ended
// by "/" (a file) or by a NUL (a folder); each is made in drive C:'s folder, a file
// holding its own host name. Then:
//  - a DOS name given to a host name is a valid upper-case 8.3 name that matches
//    itself and "*.*", and the host name made from it comes back to it;
//  - listing C:\*.* through DOS gives each DOS name once, exactly the names the host
//    entries have, with the folder bit of the entry that counts: of the host names with
//    one DOS name, the least in byte order;
//  - opening a listed file by its DOS name, before and after the listing (the folder's
//    index), reads that host file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scripted_console.h"
#include "platform/dos_error.h"
#include "platform/pc/volume/dos_name.h"
#include "platform/pc/machine/pc.h"

namespace fs = std::filesystem;
using namespace platform::pc;

namespace {

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

struct WorkFolder {
  fs::path path;
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-fuzz-names-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~WorkFolder() { fs::remove_all(path); }
};

struct HostName {
  std::string name;
  bool folder = false;
};

std::vector<HostName> host_names(const uint8_t* data, size_t size) {
  std::vector<HostName> out;
  std::string current;
  for (size_t i = 0; i < size && out.size() < 64; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c != '/' && c != '\0') {
      current += c;
      continue;
    }
    if (!current.empty() && current != "." && current != ".." && current.size() <= 255)
      out.push_back({current, c == '\0'});
    current.clear();
  }
  return out;
}

// What a DOS program reads from a file it opens by name.
std::string read_through_dos(platform::Dos& dos, const std::string& path) {
  const int h = dos.open(path, platform::OpenMode{});
  std::string text;
  uint8_t buf[512];
  for (std::size_t n; (n = dos.read(h, buf)) > 0;) text.append(reinterpret_cast<char*>(buf), n);
  dos.close(h);
  return text;
}

void check_name(const std::string& host) {
  const auto dos = dos_name_of_host(host);
  if (!dos) return;
  require(is_valid_83(*dos) && dos_upper(*dos) == *dos);
  require(matches_pattern(*dos, "*.*") && matches_pattern(*dos, *dos) && !has_wildcards(*dos));
  require(dos_name_of_host(host_name_of_dos(*dos)) == dos);
  const auto parts = split_dos_path("C:\\" + *dos);
  require(parts.size() == 2 && parts[1] == *dos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WorkFolder work;
  const fs::path c = work.path / "c";
  fs::remove_all(c);
  fs::create_directory(c);
  // DOS name -> the host entry that counts for it.
  std::map<std::string, HostName> expected;
  for (const auto& h : host_names(data, size)) {
    check_name(h.name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(c / h.name, ec))) continue;  // made already
    if (h.folder) {
      if (!fs::create_directory(c / h.name, ec)) continue;
    } else {
      std::ofstream out(c / h.name, std::ios::binary);
      if (!(out << h.name)) continue;
    }
    const auto dos = dos_name_of_host(h.name);
    if (!dos) continue;
    auto [at, fresh] = expected.emplace(*dos, h);
    if (!fresh && h.name < at->second.name) at->second = h;
  }

  platform::pc::Pc pc(parse_profile("drive C: c\nbuiltin-drive none\nstart C:\\\n", work.path),
                      std::make_unique<platform::console::ScriptedConsole>());
  auto& dos = pc.dos();
  auto opens_right = [&](const std::string& name, const HostName& host) {
    if (host.folder) return;
    require(read_through_dos(dos, "C:\\" + name) == host.name);
  };
  for (const auto& [name, host] : expected) opens_right(name, host);

  std::map<std::string, uint8_t> listed;
  platform::FindState st;
  try {
    for (auto e = dos.find_first("C:\\*.*", platform::file_attr::directory, st);; e = dos.find_next(st)) {
      require(is_valid_83(e.name) && dos_upper(e.name) == e.name);
      require(listed.emplace(e.name, e.attr).second);
    }
  } catch (const platform::DosError&) {  // no more files
  }
  require(listed.size() == expected.size());
  for (const auto& [name, host] : expected) {
    require(listed.count(name) == 1);
    require(((listed[name] & platform::file_attr::directory) != 0) == host.folder);
    opens_right(name, host);
  }
  return 0;
}
