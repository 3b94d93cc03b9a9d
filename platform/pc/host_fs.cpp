#include "platform/pc/host_fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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

namespace {

std::optional<HostEntry> host_entry(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  HostEntry e{path, std::nullopt};
  if (!S_ISLNK(st.st_mode)) e.directory = S_ISDIR(st.st_mode);
  return e;
}

// One pass over the folder: every DOS name with the host name that counts for it.
FolderIndex::Names read_names(const fs::path& dir, bool& complete) {
  FolderIndex::Names names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  complete = !ec;
  for (; !ec && it != end; it.increment(ec)) {
    std::string host = it->path().filename().string();
    auto dos = dos_name_of_host(host);
    if (!dos) continue;
    auto [slot, fresh] = names.emplace(std::move(*dos), host);
    // Names that differ only in case: the one sorting first wins, the others stay hidden.
    if (!fresh && host < slot->second) slot->second = std::move(host);
  }
  if (ec) complete = false;
  return names;
}

}  // namespace

std::optional<HostEntry> find_host_entry(const fs::path& dir, const std::string& name, FolderIndex* index) {
  const std::string key = folder_key(dir.string());
  // A name the folder's listing gave stands when the host still has it (a spelling that
  // sorts before it may have come meanwhile; the folder's next listing sees it).
  if (index && index->knows(key)) {
    if (auto remembered = index->host_name(key, name))
      if (auto e = host_entry(dir / *remembered)) return e;
  }
  // The upper-case spelling sorts before every other case of the same ASCII name, so
  // when it is there it is the one that counts: no need to read the whole folder.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (auto e = host_entry(dir / name)) return e;
  }
  struct stat folder{};
  if (::stat(dir.c_str(), &folder) != 0) return std::nullopt;
  if (index) {
    const auto known = index->find(key, folder, name);
    if (known.answer == FolderIndex::Answer::absent) return std::nullopt;
    if (known.answer == FolderIndex::Answer::found)
      if (auto e = host_entry(dir / known.host_name)) return e;
  }
  timespec listed_at{};
  clock_gettime(CLOCK_REALTIME, &listed_at);
  bool complete = false;
  FolderIndex::Names names = read_names(dir, complete);
  auto it = names.find(name);
  std::optional<HostEntry> found;
  if (it != names.end()) found = HostEntry{dir / it->second, std::nullopt};
  if (index && complete) index->remember(key, folder, std::move(names), listed_at);
  return found;
}

uint8_t drive_index_of_letter(char c) {
  return static_cast<uint8_t>(dos_upper(std::string(1, c))[0] - 'A');
}

}  // namespace platform::pc
