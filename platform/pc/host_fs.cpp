#include "platform/pc/host_fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/pc/dos_name.h"

namespace platform::pc {
namespace fs = std::filesystem;


[[noreturn]] void throw_errno(int err, uint16_t not_found) {
  switch (err) {
    case ENOENT: throw DosError(not_found);
    case ENOTDIR: throw DosError(dos_code::path_not_found);
    case EMFILE:
    case ENFILE: throw DosError(dos_code::too_many_open_files);
    default: throw DosError(dos_code::access_denied);
  }
}

bool host_is_directory(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<HostEntry> find_host_entry(const fs::path& dir, const std::string& name) {
  // The upper-case spelling sorts before every other case of the same ASCII name, so
  // when it is there it is the one that counts: no need to read the whole folder.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    struct stat st{};
    fs::path upper = dir / name;
    if (::lstat(upper.c_str(), &st) == 0) {
      HostEntry e{upper, std::nullopt};
      if (!S_ISLNK(st.st_mode)) e.directory = S_ISDIR(st.st_mode);
      return e;
    }
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return std::nullopt;
  std::optional<fs::path> found;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string host = it->path().filename().string();
    auto dos = dos_name_of_host(host);
    if (!dos || *dos != name) continue;
    // Names that differ only in case: the one sorting first wins, the others stay hidden.
    if (!found || host < found->filename().string()) found = it->path();
  }
  if (!found) return std::nullopt;
  return HostEntry{*found, std::nullopt};
}

uint8_t drive_index_of_letter(char c) {
  return static_cast<uint8_t>(dos_upper(std::string(1, c))[0] - 'A');
}

}  // namespace platform::pc
