#pragma once
// A host folder as a drive's volume. DOS names are resolved to host entries in one
// place (resolve), beneath a descriptor of the folder, and everything is opened
// beneath it: nothing a DOS program does reaches outside its drive. Lookups ignore
// case, names are shown in upper case, and host names that are no 8.3 name stay hidden.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

#include "platform/pc/volume/drive_volume.h"
#include "platform/pc/volume/folder_index.h"
#include "platform/pc/volume/host_fs.h"

namespace platform::pc {

class FolderVolume;
class FolderFile;

// What the folder volumes of one PC share: the host names behind the DOS names of the
// folders listed last, the flags DOS keeps that a host file has no place for, the
// files open (by their host identity, whatever drive or name reached them), and the
// paths resolved so far (a memo of one call holds only while no other path came between).
struct FolderVolumes {
  FolderIndex index;
  std::map<FileId, uint8_t> extra_attrs;
  std::vector<FolderFile*> open_files;  // few at a time: each knows its file's identity once asked
  uint64_t resolves = 0;
  // Runs before each write, rename, delete, naming and flush reaches a host folder, and as
  // soon as a file create made has its name (see PcDos::before_host_change).
  const std::function<void(std::string_view)>* before_change = nullptr;
  std::vector<FolderVolume*> volumes;
  void changing(std::string_view call) const {
    if (before_change && *before_change) (*before_change)(call);
  }
  bool is_open(const FileId& id) const;
};

class FolderVolume final : public DriveVolume {
 public:
  // free_bytes: the drive's reported free space where the profile gives it (writes
  // use it up, deleting and truncating give it back); label: the profile's.
  FolderVolume(std::filesystem::path folder, bool write_protected, std::optional<uint64_t>& free_bytes,
               std::string label, FolderVolumes& shared);
  ~FolderVolume() override;
  FolderVolume(const FolderVolume&) = delete;
  FolderVolume& operator=(const FolderVolume&) = delete;

  bool read_only() const override { return write_protected_; }
  std::string label() const override { return label_; }
  // The descriptor of the folder, the boundary everything on the drive is opened
  // beneath; opened on first use and kept (-1 when it cannot be opened).
  int root_fd();

  std::optional<FindEntry> lookup(const DosPath& path) override;
  std::optional<uint64_t> entry_offset(const DosPath& path) override;
  std::vector<FindEntry> list(const DosPath& directory, const std::string& pattern) override;
  void find(const DosPath& pattern, uint8_t attr_mask, FindState& state) override;
  void change_directory(const DosPath& path) override;
  void forget_current() override { current_ = Current{}; }
  std::shared_ptr<VolumeFile> open(const DosPath& path, Access access) override;
  std::shared_ptr<VolumeFile> create(const DosPath& path, uint8_t attr, bool only_new = false) override;
  // A folder's file is replaced through a work file: no unnamed file replaces one.
  std::shared_ptr<VolumeFile> create_unnamed(const DosPath& path, uint8_t attr, bool replacing) override;
  void name_unnamed(VolumeFile& file, const DosPath& path, bool replacing) override;
  void delete_file(const DosPath& path) override;
  void rename(const DosPath& from, const DosPath& to) override;
  void replace(const DosPath& from, const DosPath& to) override;
  // The folders replacements changed since, each once.
  void flush() override;
  void commit(VolumeFile& file) override;
  void commit_data(VolumeFile& file) override;
  std::optional<std::size_t> copy_data(VolumeFile& from, VolumeFile& to, std::size_t most) override;
  void copy_stamp(VolumeFile& from, VolumeFile& to) override;
  void make_directory(const DosPath& path) override;
  void remove_directory(const DosPath& path) override;
  void set_attributes(const DosPath& path, uint8_t attr) override;
  DiskFree free_space() override;
  ProgramFile program_file(const DosPath& path) override;
  std::optional<std::pair<std::filesystem::path, UniqueFd>> host_folder(const DosPath& path) override;
  void others_at_work() override { shared_.index.others_at_work(); }

  // The PC itself moved or removed a folder: a current directory or a folder reached
  // last that lay in it is looked up from the root again.
  void folder_moved(const FileId& folder);

 private:
  friend class FolderFile;
  // A DOS path resolved beneath the root folder.
  struct Resolved {
    int root_fd = -1;
    std::span<const std::string> parts;  // upper case, below the root (the caller's, or a memo's own)
    HostFolder parent;               // the folder holding the last part (the root, or with
                                     // Want::directory maybe the folder itself: leaf is then "")
    std::string leaf;                // the last part's host name (its DOS name when it does not exist)
    std::optional<HostEntry> entry;  // what the last part is; nothing when it does not exist
    UniqueFd opened;                 // with Want::file_to_read, the file where opening it found it
    bool exists() const { return entry.has_value(); }
    bool is_directory() const { return entry && entry->kind == EntryKind::directory; }
    std::string rel() const { return child_rel(parent.rel, leaf); }
  };
  // What a path's last part may be: a name to look up, a search pattern, a name to
  // be made (which must be a valid 8.3 name), or a folder to change to. A name for an
  // unnamed file is a name to be made that the folder's index may call free as the
  // folder stood after the PC's own change a moment ago (parent.st is then that
  // stamp): the naming looks at the folder before its link and looks the name up
  // again where it moved. A file to read is a name to look up that is opened at once
  // where that settles what it is (open_dos_file).
  enum class Want : uint8_t { lookup, pattern, new_name, unnamed_name, directory, file_to_read };
  // Where create_unnamed found its name free: the naming that follows, with no other
  // path resolved in between, finds it there again while the folder has not changed.
  struct UnnamedPlace {
    DosPath path;
    Resolved at;  // its parts are path
    uint64_t resolves = 0;  // shared_.resolves then
  };
  // The current directory's host names and the folders on the way (the root first),
  // so that names below it resolve from there; host is empty while not known.
  struct Current {
    DosPath dir;
    std::vector<std::string> host;
    std::string rel;  // host joined with "/"
    std::vector<FileId> chain;
    std::size_t first_link = HostFolder::npos;  // in host, as HostFolder keeps it
    // The current folder's stat as changing into it found it, when it did: the first
    // listing there needs no stat of its own.
    std::optional<struct stat> st;
    // Descriptors of the folders of chain, kept open as DOS keeps its current
    // directory: a path below any of them is looked up from there, each step beneath
    // the one before. Empty while not known (then paths are looked up from the root).
    std::vector<SharedFd> fds;
    // The last of fds was opened for reading and nobody has read it yet.
    bool unread = false;
    // The listing a walk's search took of each folder of fds while it was current (or
    // none), while the PC's own changes stand at listed_changes: entering what it
    // found asks no index. Never longer than fds.
    // A listing whose host names all follow from their DOS names alike is not kept:
    // its rule alone says how each is spelt.
    struct WalkListing {
      std::shared_ptr<const FolderListing> listing;
      FolderListing::Uniform rule = FolderListing::Uniform::no;
      bool known() const { return listing || rule != FolderListing::Uniform::no; }
    };
    std::vector<WalkListing> listings;
    uint64_t listed_changes = 0;
    // Stepped up to without a look at it: another process may have removed it since,
    // which the first path that starts there checks.
    bool unchecked = false;
    void forget_host() {
      DosPath kept = std::move(dir);
      *this = Current{};
      dir = std::move(kept);
    }
    bool host_known() const {
      return !fds.empty() && host.size() == dir.size() && chain.size() == dir.size() + 1 && fds.size() == chain.size();
    }
  };

  Resolved resolve(const DosPath& path, bool writing, Want want = Want::lookup);
  // The second path of a rename or replacement: in the folder of a's last part it is
  // found from that folder, as a found it moments ago in the same call.
  Resolved resolve_beside(Resolved& a, const DosPath& path, bool writing, Want want = Want::lookup);
  void resolve_last(Resolved& r, bool writing, Want want);
  bool free_as_last_seen(Resolved& r, const std::string& name);
  HostFolder start_folder(int root_fd, std::span<const std::string> parts, std::size_t& from, bool whole, bool writing);
  bool change_near(const DosPath& path);
  // Whether a folder on device dev counts its subfolders in its links, as ext2-4, XFS
  // and tmpfs do (two links: no subfolder); only the drive root's own device is asked.
  bool counts_subfolders(dev_t dev);
  struct SubfolderCount {
    bool counted = false;
    dev_t dev = 0;
  };
  std::optional<SubfolderCount> subfolder_count_;
  // The subfolders folder searches handed on lately, with the stat each took by name:
  // changing into one takes its stat from there (a walk enters each once, the last
  // found first). Only the newest are kept, and a change looks among the last few.
  struct ListedFolder {
    FileId parent;
    std::string host;
    struct stat st{};
  };
  static constexpr std::size_t listed_kept = 256;
  static constexpr std::size_t listed_looked = 16;
  mutable std::deque<ListedFolder> listed_folders_;
  std::optional<struct stat> listed_stat(const FileId& parent, const std::string& host);
  std::string near_key_;  // change_near's index key, its room kept between calls
  bool place_unchanged(UnnamedPlace& place);
  std::filesystem::path host_path(const Resolved& r);
  std::string made_path(const Resolved& r);
  void forget_made(const Resolved& r);
  UniqueFd make_recorded(const HostFolder& folder, const std::string& leaf, const std::string& made);
  void set_new_file_attrs(int fd, uint8_t attr, struct stat& st, bool st_known);
  uint8_t attributes_of(const struct stat& st) const;
  void give_back(uint64_t bytes);
  std::shared_ptr<VolumeFile> open_resolved(Resolved& r, Access access);
  // The PC's own changes keep the index of the folder they change true: the folder's
  // stat before the change (when it has an index), then what the change made or took.
  // Each gives the folder's stat after the change (when it has an index).
  std::optional<struct stat> before_change(const HostFolder& folder) const;
  std::optional<struct stat> entry_made(HostFolder& folder, const std::optional<struct stat>& before,
                                        const std::string& dos_name, const std::string& host_name);
  std::optional<struct stat> entry_gone(HostFolder& folder, const std::optional<struct stat>& before,
                                        const std::string& dos_name);
  bool after_change(HostFolder& folder);
  void moved(const FileId& folder);
  class FolderSearch;

  std::filesystem::path folder_;
  bool write_protected_ = false;
  std::optional<uint64_t>& free_bytes_;
  std::string label_;
  FolderVolumes& shared_;
  UniqueFd root_;
  Current current_;
  // The file an exact-name find found last: an open for reading of the same path that
  // follows with no other path resolved in between opens what it found (the open
  // itself checks the name on the host), without looking it up again.
  struct FoundFile {
    DosPath path;
    uint64_t resolves = 0;  // shared_.resolves then
    Resolved at;            // its parts are path
  };
  std::optional<FoundFile> found_file_;
  // The folder one level below a start folder (the current directory or one above it)
  // that a path led to last, with the start folder's stat then: while that stays, the
  // next path into it (an archive's members, a copy into a folder beside the current
  // one) looks nothing up again.
  struct Reached {
    DosPath parts;  // its DOS path
    FileId start;
    struct stat start_st{};
    bool settled = false;  // start_st was taken well after its last change
    SharedFd fd;
    std::string name;  // its host name
    FileId id;
    bool link = false;
  };
  Reached reached_;
  // The folders replacements changed that have not reached the disk yet (by the
  // folder's identity: its path below the root).
  std::map<FileId, std::string> unflushed_;
  void flush_folders(bool quietly);
  bool reach_known(Resolved& r, std::size_t from);
  void remember_reached(Resolved& r, std::size_t from, const struct stat& start_st, bool link);
  void reached_changed(const HostFolder& folder, const std::optional<struct stat>& before, const std::string& dos_name);
};

}  // namespace platform::pc
