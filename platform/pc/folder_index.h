#pragma once
// The host name behind each DOS name of a folder, remembered from the folder's last
// complete listing, so that finding a name in a wide folder whose host names are not
// upper case does not read the folder again. An index counts only while the folder
// is unchanged (same inode and modification time as when it was read); a name it
// holds is checked on the host by whoever uses it.
#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform::pc {

// The key of a host folder: its path without a trailing slash.
std::string folder_key(const std::string& host_path);

class FolderIndex {
 public:
  using Names = std::unordered_map<std::string, std::string>;  // DOS name -> host file name

  explicit FolderIndex(std::size_t folders_kept = 40) : kept_(folders_kept) {}

  // Remembers the names of the folder at key (a host path), listed completely after
  // folder was taken by stat; listed_at is the time the listing began. The folders
  // kept are the most recently used, and the folders above a remembered one count as
  // used: a walk keeps the index of every folder on its way down.
  void remember(const std::string& key, const struct stat& folder, Names names, const timespec& listed_at);

  enum class Answer { found, absent, unknown };
  struct Lookup {
    Answer answer = Answer::unknown;
    std::string host_name;  // with found
  };
  // What the index says of dos_name in the folder at key, as it stands now (folder).
  // absent only when the index was taken well after the folder's last change, so a
  // change in the same clock tick cannot hide behind an unchanged stamp.
  Lookup find(const std::string& key, const struct stat& folder, const std::string& dos_name);
  void forget(const std::string& key);
  // Whether the folder at key has an index, and the host name it holds for dos_name,
  // without asking the host whether the folder changed.
  bool knows(const std::string& key) const { return folders_.count(key) != 0; }
  std::optional<std::string> host_name(const std::string& key, const std::string& dos_name);

 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    bool settled = false;
    Names names;
    std::list<std::string>::iterator use;
  };
  void touch(const std::string& key);

  std::size_t kept_;
  std::unordered_map<std::string, Index> folders_;
  std::list<std::string> recent_;  // most recently used first
};

}  // namespace platform::pc
