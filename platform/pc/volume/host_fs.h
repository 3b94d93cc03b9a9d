#pragma once
// Host file system helpers of the PC's DOS: errno as DOS errors, and what a host
// folder's entries are for DOS. Only regular files and folders are DOS entries;
// a link counts as what it points to when that lies beneath the drive's root, and
// a folder that is one of those on the way to it (a loop) is none.
#include <sys/stat.h>

#include <compare>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/pc/host/beneath.h"
#include "platform/pc/volume/folder_index.h"
#include "platform/pc/volume/folder_listing.h"

namespace platform::pc {

[[noreturn]] void throw_errno(int err, uint16_t not_found = dos_code::file_not_found);

// A host file or folder, whatever name reaches it.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};
inline FileId file_id(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// A descriptor several holders keep open together: none closes it while another uses it.
using SharedFd = std::shared_ptr<const UniqueFd>;

// A folder's descriptor: owned, or shared with the one a drive keeps of its current
// directory and the folders above it (or of the folder a path reached last).
class FolderFd {
 public:
  FolderFd() = default;
  FolderFd(UniqueFd fd) : owned_(std::move(fd)), fd_(owned_.get()) {}  // NOLINT: taking ownership
  FolderFd& operator=(UniqueFd fd) {
    owned_ = std::move(fd);
    shared_.reset();
    fd_ = owned_.get();
    return *this;
  }
  static FolderFd lent(SharedFd fd) {
    FolderFd f;
    f.fd_ = fd ? fd->get() : -1;
    f.shared_ = std::move(fd);
    return f;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor as one to share (this one keeps holding it).
  SharedFd share() {
    if (!shared_) shared_ = std::make_shared<const UniqueFd>(std::move(owned_));
    return shared_;
  }

 private:
  UniqueFd owned_;
  SharedFd shared_;
  int fd_ = -1;
};

// A host folder reached beneath a drive's root.
struct HostFolder {
  int root_fd = -1;
  FolderFd fd;                     // O_RDONLY where it can be read, else O_PATH
  struct stat st{};                // the folder's own, when st_known
  bool st_known = true;
  bool st_fresh = false;           // st was taken in this DOS call (or after its own change)
  std::vector<std::string> names;  // the host names leading to it from the root (a search
                                   // in a current folder, which needs none, has none)
  std::string rel;                 // the same joined with "/", "" at the root
  std::vector<FileId> chain;       // the folders on the way, the root first and this one last
  // fd is readable and has not been read yet: listing it needs no rewind first.
  mutable bool unread = false;
  std::size_t first_link = npos;   // the index in names of the first link on the way, if any
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // No link on the way: the folder's host parents are the folders of its DOS path.
  bool physical() const { return first_link == npos; }
};

// The folder's own stat (taken now when not known).
const struct stat& folder_stat(HostFolder& folder);
// The folder's stat as it is in this DOS call: st when taken in it, else taken now
// (zeros when the host cannot say).
struct stat fresh_stat(const HostFolder& folder);

// The host path of name in the folder, below the root.
std::string child_rel(const std::string& rel, const std::string& name);

enum class EntryKind : uint8_t { file, directory };

struct HostEntry {
  std::string name;  // in the folder
  EntryKind kind = EntryKind::file;
  struct stat st{};  // of what DOS sees (a link's target)
  bool link = false;
};

// What the host name in folder is for DOS, nothing when it is no DOS entry (a FIFO,
// socket or device; a link leading out, dangling or looping; a folder on the way).
// lstat_known, when given, is the name's own lstat; a listing that knows the name is
// a link passes link_known instead.
std::optional<HostEntry> dos_entry(const HostFolder& folder, const std::string& host_name,
                                   const struct stat* lstat_known = nullptr, bool link_known = false);

// The DOS entry of folder whose DOS name is name, if any. Of host names that differ
// only in case, the first in host order that is a DOS entry counts. With an index, a
// name the folder's last listing found is taken from there (and checked on the host),
// so entering what a listing found never reads the folder again.
std::optional<HostEntry> find_host_entry(const HostFolder& folder, const std::string& name,
                                         FolderIndex* index = nullptr);

// The regular file that is folder's DOS entry name, opened for reading (not inherited)
// where one name settles it and no look at that name is needed first: in a folder the
// index does not hold, the upper-case spelling, opened without following a link; the
// entry is the descriptor's. Nothing, and nothing left open, where that does not settle
// it (a folder the index holds, no such name, a link, a folder, a FIFO or device, a
// refusal): find_host_entry then says what the name is. The descriptor is still
// O_NONBLOCK: whoever reads it takes the flag off where a read answers EAGAIN, and
// reads again.
struct OpenedEntry {
  UniqueFd fd;
  HostEntry entry;
};
std::optional<OpenedEntry> open_dos_file(const HostFolder& folder, const std::string& name, FolderIndex* index);

// The folder's key in a FolderIndex: its drive root and its path below it.
std::string index_key(const HostFolder& folder);

// The folder's names whose DOS names are wanted, sorted; nothing is looked at, so a wide
// folder costs its names only. With folders_held, the number of subfolders the folder
// holds by its stat (folder.st), reading may stop once that many are listed: the rest
// are no folders, and since every folder listed is spelt as its DOS name, no name left
// unread is a twin that would stand before one of them. Such a listing lacks files.
// A folder changed since that stat is read whole.
FolderListing list_names(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                         std::size_t folders_held = 0);
// What entry i of the folder's listing is for DOS (nothing when it is none, or went
// since the listing).
std::optional<HostEntry> listed_entry(const HostFolder& folder, const FolderListing& listing, std::size_t i);

// The folder's DOS entries whose DOS names are wanted, in DOS name order, one for each
// (the same rule), handed on one at a time: each is looked at when its turn comes.
// twins, when given, gets the DOS names that more than one host name holds.
void each_dos_entry(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                    FolderIndex::Twins* twins, const std::function<void(std::string&&, HostEntry&&)>& each);
using DosEntries = std::deque<std::pair<std::string, HostEntry>>;
DosEntries list_dos_entries(const HostFolder& folder, const std::function<bool(const std::string&)>& wanted,
                            FolderIndex::Twins* twins = nullptr);

uint8_t drive_index_of_letter(char c);

// Names an unnamed file (made with O_TMPFILE) leaf in dir_fd, never over an entry: by
// its descriptor where the kernel lets the file's own opener do that (Linux 6.10, or a
// holder of CAP_DAC_READ_SEARCH), which spares a walk through /proc for every file;
// else through /proc/self/fd, and then always so. 0, or -1 with errno as linkat sets it.
int link_unnamed(int fd, int dir_fd, const std::string& leaf);

}  // namespace platform::pc
