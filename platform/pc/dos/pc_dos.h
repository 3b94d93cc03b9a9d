#pragma once
// The Linux PC's DOS: drive letters over host folders. DOS names are resolved to
// host entries in one place (resolve), beneath a descriptor of the drive's root
// folder, and everything is opened beneath it: nothing a DOS program does reaches
// outside its drive. Lookups ignore case, names are shown in upper case, and host
// names that are no 8.3 name stay hidden.
#include <sys/stat.h>

#include <filesystem>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/builtin/builtin.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "platform/pc/drives/drive.h"
#include "platform/pc/volume/drive_volume.h"
#include "platform/pc/volume/folder_index.h"
#include "platform/pc/volume/dos_stamp.h"
#include "platform/pc/volume/host_fs.h"
#include "platform/pc/drives/made_files.h"
#include "platform/pc/drives/profile.h"
#include "platform/pc/children/shared_segment.h"
#include "platform/pc/dos/dos_executable.h"
#include "platform/pc/dos/dos_memory.h"

namespace platform::pc {

// Asks the program's critical-error handler (through the machine) what to do.
using CriticalRaiser = std::function<CriticalAnswer(const CriticalErrorInfo&)>;

// A host program to start as it was found beneath its drive, with descriptors of the
// file and the working folder that the start goes by, so that no path is looked up
// again on the way (-1 where none could be had: then the paths serve; the working
// folder's path may be left empty beside its descriptor).
struct HostProgram {
  std::string program;  // the host path
  std::filesystem::path working_folder;
  std::string dos_path;  // the program as DOS names it, C:\KELV\GANTREX.EXE
  int program_fd = -1, folder_fd = -1;
};

// Starts what DOS loads: built-in programs inside the PC, host files in a terminal
// of their own over the same screen.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Both give the ending as function 4Dh reports it: termination type and return code.
  virtual uint16_t run_builtin(builtin::BuiltinMain main, const std::string& tail) = 0;
  // Throws DosError 05h when the host file cannot be run.
  virtual uint16_t run_host(const HostProgram& program, const std::string& tail) = 0;
  // Whether a file to be started is an x86 DOS program, by its descriptor (or path) or
  // by its first bytes and its name.
  virtual bool runs_as_x86(int fd, const std::string& file) { return is_dos_executable(fd, file); }
  virtual bool runs_as_x86(std::string_view head, std::string_view file_name) {
    return looks_like_dos_program(head, file_name);
  }
  // An x86 DOS program: its file's bytes and its DOS path. A runner without a CPU
  // refuses it as a file that cannot be run (05h).
  virtual uint16_t run_x86(const std::vector<uint8_t>& image, const std::string& dos_path, const std::string& tail) {
    (void)image;
    (void)dos_path;
    (void)tail;
    throw DosError(dos_code::access_denied);
  }
};

// Memory as the PC hands it out: the profile's conventional memory less what DOS
// itself keeps (the first block's header is its last paragraph); a program owns all
// of it when it starts, and a child of the PC's own needs 64 KB.
inline constexpr uint32_t dos_reserved_paragraphs = 0x0A00;
// An x86 program's file is read whole to be loaded: no larger than memory.
inline constexpr std::size_t max_x86_program_bytes = 0xA0000;
inline constexpr uint32_t child_need_paragraphs = 0x1000;
// The longest directory path DOS keeps below a root, in characters.
inline constexpr std::size_t max_directory_chars = 63;

class PcDos : public Dos {
 public:
  PcDos(DriveTable& drives, const MachineProfile& profile, CriticalRaiser raise_critical, Video& video,
        ProgramRunner& runner, std::optional<uint8_t> builtin_drive);

  uint8_t current_drive() const override { return current_drive_; }
  void select_drive(uint8_t drive) override;
  uint8_t logical_drive_count() const override { return drives_.logical_drive_count(); }
  std::string current_directory(uint8_t drive) override;
  void change_directory(const std::string& path) override;
  void make_directory(const std::string& path) override;
  void remove_directory(const std::string& path) override;

  FindEntry find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) override;
  FindEntry find_next(FindState& state) override;

  int open(const std::string& path, OpenMode mode) override;
  int create(const std::string& path, uint8_t attr) override;
  int create_new(const std::string& path, uint8_t attr) override;
  std::size_t read(int handle, std::span<uint8_t> buffer) override;
  std::size_t write(int handle, std::span<const uint8_t> data) override;
  uint32_t seek(int handle, int64_t offset, SeekFrom from) override;
  void close(int handle) override;
  void commit(int handle) override;
  void delete_file(const std::string& path) override;
  void rename_file(const std::string& from, const std::string& to) override;
  void replace_file(const std::string& from, const std::string& to) override;
  std::size_t copy_data(int from, int to, std::span<uint8_t> buffer, std::size_t& written) override;
  int create_unnamed(const std::string& path, uint8_t attr) override;
  void name_new_file(int handle, const std::string& path) override;
  int create_replacement(const std::string& path, uint8_t attr) override;
  void replace_with_new_file(int handle, const std::string& path) override;
  DosStamp file_stamp(int handle) override;
  void set_file_stamp(int handle, DosStamp stamp) override;
  void copy_file_stamp(int from, int to) override;
  uint8_t file_attributes(const std::string& path) override;
  void set_file_attributes(const std::string& path, uint8_t attr) override;

  DiskFree free_space(uint8_t drive) override;
  std::vector<uint8_t> environment_block() const override { return environment_; }
  void write_stdout(std::string_view text) override;
  uint8_t exec(const std::string& program, const std::string& tail) override;
  uint16_t child_return_code() const override { return child_return_code_; }
  uint16_t largest_free_block() override;
  uint16_t own_block_limit() override;
  void resize_own_block(uint16_t paragraphs) override;
  DataSegment data_segment(std::size_t bytes) override;
  bool data_segment_damaged() override { return data_segment_.take_damage(); }

  // The memory and its chain of blocks, which x86 programs live in.
  DosMemory& memory() { return memory_; }
  // The PSP segment of the program that runs: the owner of its blocks.
  uint16_t current_psp() const { return current_psp_; }
  void set_current_psp(uint16_t psp) { current_psp_ = psp; }
  // Sets the ending of the program that exec started last (what 4Dh reports).
  void set_child_return_code(uint16_t code) { child_return_code_ = code; }

  ~PcDos() override;

  // Runs in every call that reaches a drive, in standard output and before a program
  // starts: the PC shows its screen from there while a program works.
  std::function<void()> on_call;
  // Runs before each write, commit, rename, replacement and delete reaches the host, with
  // the call's name ("write", "commit", "rename", "replace", "delete"), and as soon as a
  // file create made has its name ("create"): tests watch the order there, or end the process.
  std::function<void(std::string_view call)> before_host_change;

  // What failed last where the PC can say it, for the line below the last screen: a
  // program that could not start, or what a built-in program found wrong, after the
  // command line that ran ("Z:\COMMAND.COM /C LHA x ...: ..."); empty when nothing did.
  const std::string& last_failure() const { return last_failure_; }
  void note_failure(const std::string& what);

 private:
  // A DOS path resolved beneath its drive's root folder.
  struct Resolved {
    uint8_t drive = 0;
    int root_fd = -1;
    std::vector<std::string> parts;  // upper case, below the root
    HostFolder parent;               // the folder holding the last part (the root, or with
                                     // Want::directory maybe the folder itself: leaf is then "")
    std::string leaf;                // the last part's host name (its DOS name when it does not exist)
    std::optional<HostEntry> entry;  // what the last part is; nothing when it does not exist
    bool exists() const { return entry.has_value(); }
    bool is_directory() const { return entry && entry->kind == EntryKind::directory; }
    std::string rel() const { return child_rel(parent.rel, leaf); }
  };
  // What a path's last part may be: a name to look up, a search pattern, a name to
  // be made (which must be a valid 8.3 name), or a folder to change to. A name for an
  // unnamed file is a name to be made that the folder's index may call free as the
  // folder stood after the PC's own change a moment ago (parent.st is then that
  // stamp): the naming looks at the folder before its link and looks the name up
  // again where it moved.
  enum class Want : uint8_t { lookup, pattern, new_name, unnamed_name, directory };
  // Where create_unnamed found its name free: the naming that follows, with no other
  // path resolved in between, finds it there again while the folder has not changed.
  struct UnnamedPlace {
    std::string path;
    Resolved at;
    uint64_t resolves = 0;  // resolves_ then
    uint8_t current_drive = 0;
  };
  struct OpenFile {
    int fd = -1;
    uint8_t drive = 0;
    Access access = Access::read;
    std::string folder_rel;  // the folder holding the file, below the drive's root
    std::string finished_at_close;  // the host path (on an image the DOS path) of a file this handle made by create
    bool unnamed = false;           // made by create_unnamed and not yet named: closing it discards it
    std::shared_ptr<UnnamedPlace> place = nullptr;  // of an unnamed file
    std::optional<time_t> opened_mtime = std::nullopt;  // of a handle that cannot write: its stamp at the open
  };
  int make_file(const std::string& path, uint8_t attr, bool only_new);
  UniqueFd make_recorded(const HostFolder& folder, const std::string& leaf, const std::string& made);
  void set_new_file_attrs(int fd, uint8_t attr, struct stat& st, bool st_known);
  void forget_made(const Resolved& r);
  void forget_made_on_image(uint8_t drive, const std::string& dos_path);
  void folder_moved(const FileId& folder);
  // The PC's own changes keep the index of the folder they change true: the folder's
  // stat before the change (when it has an index), then what the change made or took.
  // Each gives the folder's stat after the change (when it has an index).
  std::optional<struct stat> before_change(const HostFolder& folder) const;
  std::optional<struct stat> entry_made(HostFolder& folder, const std::optional<struct stat>& before,
                                        const std::string& dos_name, const std::string& host_name);
  std::optional<struct stat> entry_gone(HostFolder& folder, const std::optional<struct stat>& before,
                                        const std::string& dos_name);
  bool after_change(HostFolder& folder);
  // Drives whose medium is an image: the same calls through its volume (pc_dos_images.cpp).
  bool on_image(const std::string& path);
  bool on_image(uint8_t drive);
  DosPath image_path(const std::string& path, uint8_t& drive);
  template <class Op>
  auto on_volume(uint8_t drive, bool writing, Op op);
  bool change_near(const std::string& path);
  std::string near_key_;  // change_near's index key, its room kept between calls
  void image_change_directory(const std::string& path);
  void image_make_directory(const std::string& path);
  void image_remove_directory(const std::string& path);
  FindEntry image_find_first(const std::string& pattern, uint8_t attr_mask, FindState& state);
  int image_open(const std::string& path, OpenMode mode);
  int image_create(const std::string& path, uint8_t attr, bool only_new);
  int image_create_unnamed(const std::string& path, uint8_t attr, bool replacing);
  void image_name_new_file(int handle, const std::string& path, bool replacing);
  // A handle on an image drive: its OpenFile has no descriptor, its file is here.
  bool is_image_handle(int handle) const { return image_files_.count(handle) != 0; }
  int add_image_handle(uint8_t drive, Access access, std::shared_ptr<VolumeFile> file);
  std::size_t image_read(int handle, std::span<uint8_t> buffer);
  std::size_t image_write(int handle, std::span<const uint8_t> data);
  uint32_t image_seek(int handle, int64_t offset, SeekFrom from);
  void image_close(int handle);
  DosStamp image_file_stamp(int handle);
  void image_set_file_stamp(int handle, DosStamp stamp);
  void image_delete_file(const std::string& path);
  void image_rename_file(const std::string& from, const std::string& to);
  void image_replace_file(const std::string& from, const std::string& to);
  void image_commit(int handle);
  uint8_t image_file_attributes(const std::string& path);
  void image_set_file_attributes(const std::string& path, uint8_t attr);
  DiskFree image_free_space(uint8_t drive);
  uint16_t image_exec(const std::string& program, const std::string& tail);
  uint8_t load_and_run(const std::string& program, const std::string& tail);
  uint16_t run_host_child(const HostProgram& start, const std::string& tail);
  uint16_t run_x86_file(int fd, const std::string& dos_path, const std::string& tail);
  std::string dos_path_of(uint8_t drive, const std::vector<std::string>& parts) const;
  // The child owns a block of 64 KB while it runs, as its PSP; the parent's block
  // stays where it is, and what the child left allocated goes back when it ends.
  class ChildMemory {
   public:
    explicit ChildMemory(PcDos& dos);
    ~ChildMemory();
    ChildMemory(const ChildMemory&) = delete;
    ChildMemory& operator=(const ChildMemory&) = delete;

   private:
    PcDos& dos_;
    uint16_t parent_psp_, psp_;
  };

  Drive& drive_of(const std::string& path, uint8_t& index);
  void check_media(uint8_t drive_index, bool writing);
  Resolved resolve(const std::string& path, bool writing, Want want = Want::lookup);
  bool place_unchanged(UnnamedPlace& place);
  // The file an exact-name find_first found last: an open for reading of the same path
  // that follows with no other path resolved in between opens what it found (the open
  // itself checks the name on the host), without looking it up again.
  struct FoundFile {
    std::string path;
    uint64_t resolves = 0;  // resolves_ then
    uint8_t current_drive = 0;
    Resolved at;
  };
  std::optional<FoundFile> found_file_;
  Resolved* found_file(const std::string& path);
  int open_resolved(const Resolved& r, OpenMode mode);
  uint64_t resolves_ = 0;  // the paths resolved so far
  // The second path of a rename or replacement: in the folder of a's last part it is
  // found from that folder, as a found it moments ago in the same call.
  Resolved resolve_beside(Resolved& a, const std::string& path, bool writing, Want want = Want::lookup);
  Drive& parse_path(const std::string& path, bool writing, Resolved& r);
  void resolve_last(Resolved& r, bool writing, Want want);
  bool free_as_last_seen(Resolved& r, const std::string& name);
  HostFolder start_folder(Drive& d, int root_fd, const std::vector<std::string>& parts, std::size_t& from,
                         bool whole, bool writing);
  std::filesystem::path host_path(const Resolved& r);
  std::string made_path(const Resolved& r);
  uint16_t start_host(const Resolved& program, const std::string& tail);
  void give_back(uint8_t drive_index, uint64_t bytes);
  OpenFile& file(int handle);
  int add_handle(OpenFile f);
  DosStamp host_file_stamp(const OpenFile& f, std::string_view zone);
  void set_host_file_stamp(OpenFile& f, std::time_t t);
  class FolderSearch;
  uint8_t attributes_of(const struct stat& st) const;

  DriveTable& drives_;
  CriticalRaiser raise_critical_;
  Video& video_;
  ProgramRunner& runner_;
  std::optional<uint8_t> builtin_drive_;
  DosMemory memory_;
  uint16_t current_psp_ = 0;
  uint16_t child_return_code_ = 0;  // of the last program exec started
  std::vector<std::string> running_;  // the command lines of the programs exec started, innermost last
  std::string last_failure_;
  std::exception_ptr noted_error_;  // the failed start last_failure_ tells of
  SharedSegment data_segment_;
  uint8_t current_drive_ = 2;
  std::vector<uint8_t> environment_;
  // The open handles' files by handle number (5 to 254), free places empty: a handle is
  // found by its number alone.
  std::vector<std::optional<OpenFile>> files_;
  std::map<int, std::shared_ptr<VolumeFile>> image_files_;
  // Hidden and system flags have no host counterpart; the PC remembers them.
  std::map<FileId, uint8_t> extra_attrs_;
  // The host names behind the DOS names of the folders listed last.
  FolderIndex folder_index_;
  // The work files on their way into place, for the endings and the next start.
  MadeFiles made_files_{made_files_record_folder()};
  // The folder one level below a start folder (the current directory or one above it)
  // that a path led to last, with the start folder's stat then: while that stays, the
  // next path into it (an archive's members, a copy into a folder beside the current
  // one) looks nothing up again.
  struct Reached {
    uint8_t drive = 0xFF;
    std::vector<std::string> parts;  // its DOS path
    FileId start;
    struct stat start_st{};
    bool settled = false;            // start_st was taken well after its last change
    SharedFd fd;
    std::string name;                // its host name
    FileId id;
    bool link = false;
  };
  Reached reached_;
  bool reach_known(Resolved& r, std::size_t from);
  void remember_reached(Resolved& r, std::size_t from, const struct stat& start_st, bool link);
  void reached_changed(const HostFolder& folder, const std::optional<struct stat>& before, const std::string& dos_name);
};

}  // namespace platform::pc
