#pragma once
// The MS-DOS services the programs use: drives and directories, files, the search
// for directory entries, free space, the environment, program execution and memory.
// Every failing call throws DosError with its DOS error code. A device fault (no
// diskette, write-protected or unreadable medium) first calls the program's
// critical-error handler inside the call; "retry" repeats the operation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace platform {

namespace file_attr {
inline constexpr uint8_t read_only = 0x01;
inline constexpr uint8_t hidden = 0x02;
inline constexpr uint8_t system = 0x04;
inline constexpr uint8_t volume = 0x08;
inline constexpr uint8_t directory = 0x10;
inline constexpr uint8_t archive = 0x20;
inline constexpr uint8_t normal = 0x00;
}  // namespace file_attr

// Packed DOS date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and time
// (15-11 hours, 10-5 minutes, 4-0 seconds / 2).
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
  bool operator==(const DosStamp&) const = default;
};

struct FindEntry {
  std::string name;  // upper case, 8.3
  uint8_t attr = 0;
  uint32_t size = 0;
  DosStamp stamp;
};

// Where a search's further entries come from when they are found as they are asked
// for, so that a wide folder's entries are never all held at once.
class FindSource {
 public:
  virtual ~FindSource() = default;
  // The next entry; false at the end.
  virtual bool next(FindEntry& entry) = 0;
};

// The state of one find-first/find-next search (what DOS keeps in the DTA).
struct FindState {
  // Set before find_first by a walk through folders, which reads only the folders
  // found, their names and attributes: files may be left out, sizes and stamps left 0,
  // and a folder found so may still be refused when it is entered.
  bool folders_only = false;
  std::vector<FindEntry> entries;  // found already
  std::size_t next = 0;
  // The entries after those, found one ahead of find_next: more() knows whether one is left.
  std::shared_ptr<FindSource> source;
  // Whether find_next has an entry to give, so a program reading a whole listing
  // need not meet "no more files" as an error at its end.
  bool more() const { return next < entries.size(); }
};

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };
enum class Sharing : uint8_t { compatibility = 0, deny_all = 1, deny_write = 2, deny_read = 3, deny_none = 4 };

struct OpenMode {
  Access access = Access::read;
  Sharing sharing = Sharing::compatibility;
  bool inherit = true;
};

// How a program ended, as DOS function 4Dh reports it in its high byte.
namespace termination {
inline constexpr uint8_t normal = 0x00;
inline constexpr uint8_t ctrl_c = 0x01;          // ended by the Ctrl-C handler
inline constexpr uint8_t critical_error = 0x02;  // aborted by the system
inline constexpr uint8_t resident = 0x03;        // stayed resident
}  // namespace termination

enum class SeekFrom : uint8_t { start = 0, current = 1, end = 2 };

// What "get disk free space" reports; free bytes = available clusters x sectors
// per cluster x bytes per sector.
struct DiskFree {
  uint32_t sectors_per_cluster = 0;
  uint32_t available_clusters = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t total_clusters = 0;
};

// A program's data segment: memory that the programs it starts can reach by the
// segment number (on the Linux PC, a shared memory area only the user can open).
struct DataSegment {
  uint16_t segment = 0;
  std::span<uint8_t> bytes;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Drives are numbered 0 = A:, 1 = B:, ...
  virtual uint8_t current_drive() const = 0;
  virtual void select_drive(uint8_t drive) = 0;  // 0Fh for a drive DOS does not know
  virtual uint8_t logical_drive_count() const = 0;
  // The current directory of a drive without drive and leading backslash ("" at the root).
  virtual std::string current_directory(uint8_t drive) = 0;
  virtual void change_directory(const std::string& path) = 0;
  virtual void make_directory(const std::string& path) = 0;
  virtual void remove_directory(const std::string& path) = 0;

  // Entries whose attributes fit the mask (hidden, system and directory entries only
  // when asked for; normal files always). No match: 12h (02h/03h for a bad path).
  virtual FindEntry find_first(const std::string& pattern, uint8_t attr_mask, FindState& state) = 0;
  virtual FindEntry find_next(FindState& state) = 0;

  virtual int open(const std::string& path, OpenMode mode) = 0;
  virtual int create(const std::string& path, uint8_t attr) = 0;  // truncates an existing file
  // Creates a file only where the name is free (function 5Bh): 50h when it is taken.
  // The PC takes such a file for a work file: should the process be ended before the
  // file is renamed or deleted, the file goes (a file made by create, once closed, stays).
  virtual int create_new(const std::string& path, uint8_t attr) = 0;
  virtual std::size_t read(int handle, std::span<uint8_t> buffer) = 0;
  virtual std::size_t write(int handle, std::span<const uint8_t> data) = 0;  // may store fewer (disk full)
  virtual uint32_t seek(int handle, int64_t offset, SeekFrom from) = 0;
  virtual void close(int handle) = 0;
  // Commits the file (function 68h): its data and its directory entry reach the disk.
  virtual void commit(int handle) = 0;
  // The file's bytes (and the size that reads them back) reach the disk, its name not
  // yet: a replacement that follows puts a whole file in place even when the power goes.
  // The folders such replacements changed reach the disk at flush_buffers (or when the
  // drive is let go), once for many files.
  virtual void commit_data(int handle) { commit(handle); }
  // What the drives hold back reaches the disk (function 0Dh): the files' buffers and
  // the folders replacements changed since.
  virtual void flush_buffers() {}
  virtual void delete_file(const std::string& path) = 0;
  virtual void rename_file(const std::string& from, const std::string& to) = 0;  // 05h when `to` exists
  // What a delete of the file `to` and a rename of `from` to its name do, in one step:
  // no moment exists in which `to` is missing. `to` must be a file that could be
  // deleted (02h when it is missing, 05h when read-only or a directory), on the same drive.
  virtual void replace_file(const std::string& from, const std::string& to) = 0;
  // Reads up to buffer.size() bytes from one handle and writes what it read to the
  // other, as read and write do; the bytes read, and in `written` those stored (fewer
  // when the disk is full). A DOS that can move the bytes without the buffer does.
  virtual std::size_t copy_data(int from, int to, std::span<uint8_t> buffer, std::size_t& written) {
    const std::size_t n = read(from, buffer);
    written = n > 0 ? write(to, buffer.first(n)) : 0;
    return n;
  }
  // A new file with no name yet, to be named `path` (which must be free: 50h when it is
  // taken), written through the handle. Closed before name_new_file names it, it is
  // gone, and an ending of the process at any moment leaves nothing of it. -1 where
  // the drive cannot make one: the caller then makes a work file.
  virtual int create_unnamed(const std::string& path, uint8_t attr) {
    (void)path;
    (void)attr;
    return -1;
  }
  // Gives the file of a handle from create_unnamed the name `path` on the same drive,
  // in one step and never over an entry (05h when one holds the name); the handle
  // stays open, and the file stays when it is closed.
  virtual void name_new_file(int handle, const std::string& path) {
    (void)handle;
    (void)path;
    throw DosError(dos_code::invalid_handle);
  }
  // A new file with no name yet that is to take the place of the file `path` (02h when
  // it is missing, 05h when it cannot be replaced: read-only, a directory, open),
  // written through the handle and put in place by replace_with_new_file. Closed
  // before that, it is gone. -1 where the drive cannot make one: the caller then
  // makes a work file beside it.
  virtual int create_replacement(const std::string& path, uint8_t attr) {
    (void)path;
    (void)attr;
    return -1;
  }
  // The file of a handle from create_replacement takes the place of the file `path`
  // in one step, once it is on the disk: no moment exists in which `path` is missing
  // or holds a piece. The handle stays open.
  virtual void replace_with_new_file(int handle, const std::string& path) {
    (void)handle;
    (void)path;
    throw DosError(dos_code::invalid_handle);
  }
  virtual DosStamp file_stamp(int handle) = 0;
  virtual void set_file_stamp(int handle, DosStamp stamp) = 0;
  // Gives the file of `to` the date and time of `from`'s file, as the two calls above
  // would (a DOS that converts stamps through the host's zone looks the zone up once).
  virtual void copy_file_stamp(int from, int to) { set_file_stamp(to, file_stamp(from)); }
  virtual uint8_t file_attributes(const std::string& path) = 0;
  virtual void set_file_attributes(const std::string& path, uint8_t attr) = 0;

  virtual DiskFree free_space(uint8_t drive) = 0;

  // The environment block: NUL-ended "NAME=value" strings, then one more NUL.
  virtual std::vector<uint8_t> environment_block() const = 0;

  // DOS standard output: teletype at the cursor, the cells keep their attributes.
  virtual void write_stdout(std::string_view text) = 0;
  // Standard output and input sent to a file or device (COMMAND.COM's > and <): a handle
  // of this DOS, or -1 for the console again; gives back the one before, to be set again
  // when the command ends. The handle stays the caller's to close. A DOS that cannot
  // refuses (05h).
  virtual int set_standard_output(int handle) {
    if (handle >= 0) throw DosError(dos_code::access_denied);
    return -1;
  }
  virtual int set_standard_input(int handle) {
    if (handle >= 0) throw DosError(dos_code::access_denied);
    return -1;
  }

  // Load and execute: the program file as DOS resolves it against the current
  // drive and directory, and its command tail (what follows the program name, as
  // DOS passes it, without length byte and CR). Waits for the program and gives its
  // return code. 02h when the file does not exist, 08h when memory cannot hold the
  // program, 05h for a file that cannot be run.
  virtual uint8_t exec(const std::string& program, const std::string& tail) = 0;
  // Function 4Dh: how the program the last exec started ended, the termination type
  // in the high byte and its return code in the low byte (0 after a failed start).
  virtual uint16_t child_return_code() const = 0;

  // Memory, in paragraphs of 16 bytes. A program starts owning all free memory.
  virtual uint16_t largest_free_block() = 0;  // what allocating FFFFh paragraphs reports
  virtual uint16_t own_block_limit() = 0;     // what resizing the own block to FFFFh reports
  virtual void resize_own_block(uint16_t paragraphs) = 0;  // 08h when it cannot grow that far

  // The running program's data segment of the given size (made on the first call;
  // zero-filled), which children can open from its segment number.
  virtual DataSegment data_segment(std::size_t bytes) = 0;
  // Whether a program started since the last call left the data segment damaged: on
  // the Linux PC, another process can cut its shared memory object short.
  virtual bool data_segment_damaged() = 0;
};

}  // namespace platform
