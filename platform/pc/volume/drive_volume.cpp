/*
 * Supplies drive operations that a medium need not write itself, built on those it must: searching
 * goes through list, entering a directory through lookup, committing through flush. Optional ones,
 * such as copying without a buffer, return nothing to say that the medium cannot do them. A
 * program is started from a copy in a private host folder, which lives as long as the returned
 * ProgramFile's keep is held.
 */
#include "platform/pc/volume/drive_volume.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/dos_error.h"
#include "platform/pc/host/endings.h"
#include "platform/pc/host/leftovers.h"

namespace platform::pc {

// The pattern needs at least one part, as its last one is split off here. Matches are added to
// what state already holds.
void DriveVolume::find(const DosPath& pattern, uint8_t attr_mask, FindState& state) {
  const DosPath directory(pattern.begin(), pattern.end() - 1);
  auto entries = list(directory, pattern.back());
  const uint8_t special = file_attr::hidden | file_attr::system | file_attr::directory;
  // An entry passes only if each special flag it carries is in the mask: with directory alone
  // there, a plain file and a directory pass, a hidden directory does not.
  const uint8_t wanted = attr_mask & special;
  for (auto& e : entries)
    if ((e.attr & special & ~wanted) == 0) state.entries.push_back(std::move(e));
}

void DriveVolume::change_directory(const DosPath& path) {
  const auto entry = lookup(path);
  if (!entry || !(entry->attr & file_attr::directory)) throw DosError(dos_code::path_not_found);
}

// A medium that makes no unnamed files still refuses a name that is taken.
std::shared_ptr<VolumeFile> DriveVolume::create_unnamed(const DosPath& path, uint8_t attr, bool replacing) {
  (void)attr;
  if (!replacing && lookup(path)) throw DosError(dos_code::file_exists);
  return nullptr;
}

void DriveVolume::name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) {
  (void)file, (void)path, (void)replacing;
  throw DosError(dos_code::access_denied);
}

void DriveVolume::commit(VolumeFile& file) {
  (void)file;
  flush();
}

std::optional<std::size_t> DriveVolume::copy_data(VolumeFile& from, VolumeFile& to, std::size_t most) {
  (void)from;
  (void)to;
  (void)most;
  return std::nullopt;
}

std::optional<std::pair<std::filesystem::path, UniqueFd>> DriveVolume::host_folder(const DosPath& path) {
  (void)path;
  return std::nullopt;
}

namespace {

// A private folder for a host program taken out of a volume, removed however the PC
// ends (after a kill -9, by the next start).
struct ExecFolder {
  std::filesystem::path path;
  ExecFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "kelvo-exec-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw DosError(dos_code::access_denied);
    path = pattern;
    endings::register_made_path(path.c_str());
    leftovers::hold_folder(path);
  }
  ~ExecFolder() {
    // The path stays registered until the removal has been done.
    leftovers::remove_folder(path);
    endings::unregister_made_path(path.c_str());
  }
  ExecFolder(const ExecFolder&) = delete;
  ExecFolder& operator=(const ExecFolder&) = delete;
};

}  // namespace

// The program's bytes are read whole first: a fault on the way leaves no folder behind.
ProgramFile DriveVolume::program_file(const DosPath& path) {
  std::string bytes;
  {
    auto file = open(path, Access::read);
    std::vector<uint8_t> chunk(64 * 1024);
    for (std::size_t n; (n = file->read(chunk)) > 0;) bytes.append(reinterpret_cast<const char*>(chunk.data()), n);
  }
  auto folder = std::make_shared<ExecFolder>();
  const std::filesystem::path copy = folder->path / path.back();
  {
    // The inner scope closes the stream, which writes out its buffer before the path is handed on.
    std::ofstream out(copy, std::ios::binary);
    out << bytes;
    if (!out.good()) throw DosError(dos_code::access_denied);
  }
  ::chmod(copy.c_str(), 0700);
  ProgramFile start;
  start.program = copy;
  start.working_folder = folder->path;
  // Moved last, since the folder's path is read just above.
  start.keep = std::move(folder);
  return start;
}

std::string label_entry_name(const std::string& label) {
  // Eight characters or fewer get no dot: "ABCDEFGH" stays, "ABCDEFGHI" becomes "ABCDEFGH.I".
  std::string name = label.substr(0, 11);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.size() > 8 ? name.substr(0, 8) + "." + name.substr(8) : name;
}

}  // namespace platform::pc
