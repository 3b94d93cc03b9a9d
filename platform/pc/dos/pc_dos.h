#pragma once
// The Linux PC's DOS: drive letters over volumes (host folders and FAT images alike).
// A DOS path is resolved against its drive's current directory into its parts below
// the root, and the drive's volume does the call; handles are the volumes' open files.
// Device faults and faults of a medium call the program's critical-error handler
// inside the call. No call looks at what kind of medium a drive holds.
#include <filesystem>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/builtin/builtin.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "platform/pc/drives/drive.h"
#include "platform/pc/volume/drive_volume.h"
#include "platform/pc/drives/made_files.h"
#include "platform/pc/drives/profile.h"
#include "platform/pc/children/shared_segment.h"
#include "platform/pc/dos/dos_device.h"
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
  void commit_data(int handle) override;
  void flush_buffers() override;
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
  int set_standard_output(int handle) override;
  int set_standard_input(int handle) override;
  // Where standard output and input go: a handle, or -1 for the console.
  int standard_output() const { return stdout_handle_; }
  int standard_input() const { return stdin_handle_; }
  // The screen, whatever standard output is sent to (CON, a program's standard error).
  void write_console(std::string_view text);
  // A second handle of the same open file, with the same position (function 45h).
  int duplicate(int handle);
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
  // The next key typed, for reads of CON; unset, CON gives end of file.
  std::function<Key()> console_key;

  // The device a handle is (DosDevice::none for a file), and a file's drive: what
  // IOCTL tells of a handle.
  DosDevice device_of_handle(int handle) { return file(handle).device; }
  uint8_t drive_of_handle(int handle) { return file(handle).drive; }
  // Runs before each write, commit, rename, replacement, delete and flush of folders
  // reaches a host folder, with the call's name ("write", "commit", "rename", "replace",
  // "delete", "flush"), and
  // as soon as a file create made has its name ("create"): tests watch the order there,
  // or end the process. (Images have their own hook, FatVolume::before_image_write.)
  std::function<void(std::string_view call)> before_host_change;

  // What failed last where the PC can say it, for the line below the last screen: a
  // program that could not start, or what a built-in program found wrong, after the
  // command line that ran ("Z:\COMMAND.COM /C LHA x ...: ..."); empty when nothing did.
  const std::string& last_failure() const { return last_failure_; }
  void note_failure(const std::string& what);

 private:
  // A path's drive and its parts below the root: upper case, "." and ".." gone.
  struct DrivePath {
    uint8_t drive = 0;
    DosPath parts;
  };
  // What a path's last part must be: a name to look up or a search pattern (02h when
  // it is no valid name and no pattern), or a name to be made (03h when it is no valid name).
  enum class Last : uint8_t { lookup, pattern, new_name };
  DrivePath parse(const std::string& path, Last last);
  bool change_near(const std::string& path);
  struct OpenFile {
    std::shared_ptr<VolumeFile> file;
    DriveVolume* volume = nullptr;
    uint8_t drive = 0;
    Access access = Access::read;
    bool unnamed = false;    // made by create_unnamed or create_replacement and not yet named
    bool replacing = false;  // made by create_replacement
    DosDevice device = DosDevice::none;  // a device has no file and no volume
  };
  int open_device(DosDevice device, bool unnamed = false);
  // A line typed at the keyboard, as DOS's buffered input takes it, handed out in pieces.
  std::size_t read_console(std::span<uint8_t> buffer);
  int make_unnamed(const std::string& path, uint8_t attr, bool replacing);
  void name_unnamed(int handle, const std::string& path, bool replacing);
  // The call on the drive's volume after the media check; a fault of the medium
  // raises the critical error, whose "retry" repeats the call.
  template <class Op>
  auto on_volume(uint8_t drive, bool writing, Op op);
  // A search in a drive's current directory, made without a copy of its path; false
  // where the pattern names no such search.
  bool search_below_current(const std::string& pattern, uint8_t attr_mask, FindState& state);
  int make_file(const std::string& path, uint8_t attr, bool only_new);
  int add_handle(OpenFile f);
  OpenFile& file(int handle);
  void check_media(uint8_t drive_index, bool writing);
  uint8_t load_and_run(const std::string& program, const std::string& tail);
  uint16_t run_host_child(const HostProgram& start, const std::string& tail);
  uint16_t run_x86_file(int fd, const std::string& host_path, const std::string& dos_path, const std::string& tail);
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

  DriveTable& drives_;
  CriticalRaiser raise_critical_;
  Video& video_;
  ProgramRunner& runner_;
  std::optional<uint8_t> builtin_drive_;
  DosMemory memory_;
  uint16_t current_psp_ = 0;
  uint16_t data_owner_ = 0, data_end_ = 0;  // a data segment inside its owner's block: to where, in paragraphs
  uint16_t child_return_code_ = 0;  // of the last program exec started
  std::vector<std::string> running_;  // the command lines of the programs exec started, innermost last
  std::string last_failure_;
  std::exception_ptr noted_error_;  // the failed start last_failure_ tells of
  SharedSegment data_segment_;
  uint8_t current_drive_ = 2;
  std::vector<uint8_t> environment_;
  std::string console_line_;
  int stdout_handle_ = -1, stdin_handle_ = -1;  // what is left of the last line read from CON
  // The work files on their way into place, for the endings and the next start.
  MadeFiles made_files_{made_files_record_folder()};
  // The open handles' files by handle number (5 to 254), free places empty: a handle is
  // found by its number alone.
  std::vector<std::optional<OpenFile>> files_;
};

template <class Op>
auto PcDos::on_volume(uint8_t drive, bool writing, Op op) {
  for (;;) {
    check_media(drive, writing);
    DriveVolume* volume = drives_.find(drive)->volume();
    if (!volume) throw DosError(static_cast<uint16_t>(dos_code::critical_base + fault_code::general_failure));
    try {
      return op(*volume);
    } catch (const VolumeFault& fault) {
      CriticalErrorInfo info;
      info.ah = static_cast<uint8_t>((writing ? 0x01 : 0x00) | (fault.damaged_table() ? 0x80 : 0x00));
      info.al = drive;
      info.di = fault.code();
      const CriticalAnswer answer = raise_critical_ ? raise_critical_(info) : CriticalAnswer::fail;
      if (answer == CriticalAnswer::retry) continue;
      throw DosError(static_cast<uint16_t>(dos_code::critical_base + fault.code()));
    }
  }
}

}  // namespace platform::pc
