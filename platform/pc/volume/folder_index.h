#pragma once
// The host name behind each DOS name of a folder, remembered from the folder's last
// complete listing and kept true through the changes the PC itself makes there, so
// that finding a name, or learning that a name is free, does not read the folder
// again. An index counts only while the folder is unchanged otherwise: same inode
// and the modification time the PC last saw, whether from its listing or from its
// own change. A name it holds is checked on the host by whoever uses it.
//
// Host clocks stamp a folder in ticks (a few milliseconds, two seconds on FAT), so a
// change by another process in the same tick as the one the PC saw last leaves the
// stamp as it was. "absent" is therefore said from memory only within two seconds of
// that last stamp (the PC is at work there: its own changes keep the stamp young) or
// when the folder was listed well after it; an index that has aged past the window
// without such a listing answers "unknown" once, and the listing made then settles it.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/pc/volume/folder_listing.h"

namespace platform::pc {

// The key of a host folder: its path without a trailing slash.
std::string folder_key(const std::string& host_path);

class FolderIndex {
 public:
  using Names = std::unordered_map<std::string, std::string>;  // DOS name -> host file name
  using Twins = std::unordered_set<std::string>;               // DOS names held by more than one host name

  explicit FolderIndex(std::size_t folders_kept = 40) : kept_(folders_kept) {}

  // Remembers the names of the folder at key (a host path), listed completely after
  // folder was taken by stat; listed_at is the time the listing began. The folders
  // kept are the most recently used, and the folders above a remembered one count as
  // used: a walk keeps the index of every folder on its way down.
  // The listing is shared with whoever reads it meanwhile (a search handing it on).
  void remember_listing(const std::string& key, const struct stat& folder, std::shared_ptr<const FolderListing> listing,
                const timespec& listed_at);
  void remember(const std::string& key, const struct stat& folder, Names names, const timespec& listed_at,
                Twins twins = {});

  enum class Answer { found, absent, unknown };
  struct Lookup {
    Answer answer = Answer::unknown;
    std::string host_name;  // with found
  };
  // What the index says of dos_name in the folder at key, as it stands now (folder).
  Lookup find(const std::string& key, const struct stat& folder, const std::string& dos_name);
  Lookup find(const std::string& key, const struct stat& folder, const std::string& dos_name, const timespec& now);

  // The PC itself made host_name (DOS name dos_name) in the folder at key, or took
  // dos_name's entry away; before and after are the folder's stat around the change.
  // The index follows when it was true just before; else it is dropped. Another key
  // of the same folder (reached through a link) is dropped either way.
  void entry_made(const std::string& key, const struct stat& before, const struct stat& after,
                  const std::string& dos_name, const std::string& host_name);
  void entry_gone(const std::string& key, const struct stat& before, const struct stat& after,
                  const std::string& dos_name);

  // The host name the index holds for dos_name at key, without asking the host whether
  // the folder changed (found); else, for a folder it holds, what find says of the
  // name as the folder stands now (now() gives its stat, asked only then). One look
  // at the folder's index for what host_name, knows and find would say.
  template <class Now>
  Lookup recall(const std::string& key, const std::string& dos_name, Now&& now) {
    auto it = folders_.find(key);
    if (it == folders_.end()) return {};
    Index& i = it->second;
    recent_.splice(recent_.begin(), recent_, i.use);
    if (auto name = i.host_name(dos_name)) return {Answer::found, std::move(*name)};
    return absent_now(key, i, now());
  }

  // The folder's stat just after the PC's own last change there, while that change is
  // recent (within the clock's tick window, the PC at work there) and no host program
  // ran since; nothing else.
  std::optional<struct stat> own_last_change(const std::string& key) const;
  // A host program runs: changes the PC did not make may come to any folder.
  void others_at_work() {
    for (auto& [key, i] : folders_) i.own_change = false;
  }

  void forget(const std::string& key);
  // Forgets key and every folder below it.
  void forget_tree(const std::string& key);
  // Whether the folder at key has an index, and the host name it holds for dos_name,
  // without asking the host whether the folder changed.
  bool knows(const std::string& key) const { return folders_.count(key) != 0; }
  bool empty() const { return folders_.empty(); }
  std::optional<std::string> host_name(const std::string& key, const std::string& dos_name);
  // How many changes of its own the PC has made to folders' names: a listing held
  // elsewhere stands while this has not moved.
  uint64_t own_changes() const { return own_changes_; }

 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    struct stat seen{};  // the whole stat dev, ino and mtime are from
    bool own_change = false;  // seen was taken just after the PC's own change
    bool settled = false;
    std::shared_ptr<const FolderListing> listing;  // the names listed
    Names added;                                   // and those the PC made since
    std::unordered_set<std::string> gone;          // listed names the PC took away since
    Twins twins;                                   // beside the listing's own twins
    std::list<std::string>::iterator use;
    std::optional<std::string> host_name(const std::string& dos_name) const;
    bool holds(const std::string& dos_name) const;
    bool twin(const std::string& dos_name) const;
  };
  void touch(std::string_view key);
  // Of a name the index at key does not hold: absent while the folder is as the index
  // knows it and the stamp can be trusted, else unknown (a changed folder's index goes).
  Lookup absent_now(const std::string& key, const Index& i, const struct stat& folder);
  // The index at key when it holds the folder as before shows it; others of the same
  // folder are dropped.
  Index* own_change(const std::string& key, const struct stat& before);

  // Keys are looked up by view too: the folders above a key are parts of it.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  std::size_t kept_;
  uint64_t own_changes_ = 0;
  std::unordered_map<std::string, Index, KeyHash, std::equal_to<>> folders_;
  std::list<std::string> recent_;  // most recently used first
};

}  // namespace platform::pc
