#pragma once
// Host file system helpers of the PC's DOS: errno as DOS errors, directory tests, the
// lookup of a DOS name in a host folder.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos_error.h"
#include "platform/pc/folder_index.h"

namespace platform::pc {

[[noreturn]] void throw_errno(int err, uint16_t not_found = dos_code::file_not_found);
bool host_is_directory(const std::filesystem::path& p);

struct HostEntry {
  std::filesystem::path path;
  std::optional<bool> directory;  // when the lookup already told
};

// The host entry of a folder whose DOS name is name, if any. Of names that differ only
// in case, the one sorting first counts. With an index, a folder is read at most once
// while it stays unchanged, however many of its names are looked up.
std::optional<HostEntry> find_host_entry(const std::filesystem::path& dir, const std::string& name,
                                         FolderIndex* index = nullptr);

uint8_t drive_index_of_letter(char c);

}  // namespace platform::pc
