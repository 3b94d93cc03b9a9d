#pragma once
// A whole file put in place over DOS: written without a name where its name is free
// and the drive can make such a file (or, where a file holds the name, one that takes
// its place when whole), else under the first free name of a series of work names
// beside it; named when whole, or renamed, or committed and put in the old file's
// place in one step. Whatever fails or is given up leaves nothing of the new
// file and the old file as it was.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace platform {

// The n-th name of a series of work names for a file (n from 0), a whole DOS path.
using WorkNames = std::function<std::string(int n)>;

class FileIntoPlace {
 public:
  // Makes the file for dest (DosError when none can be made: 50h when every one of
  // the series' `names` names is taken).
  FileIntoPlace(Dos& dos, std::string dest, const WorkNames& work_name, int names);
  // The same, made at once only where dest's name is free and the drive makes a file
  // without a name there (made()); else nothing is made yet, and make() makes it as
  // the constructor above would. A copy looks at an old file only where there is one.
  struct WhereFree {};
  FileIntoPlace(Dos& dos, std::string dest, WorkNames work_name, int names, WhereFree);
  FileIntoPlace(const FileIntoPlace&) = delete;
  FileIntoPlace& operator=(const FileIntoPlace&) = delete;
  ~FileIntoPlace() { abandon(); }

  bool made() const { return handle_ >= 0; }
  void make();
  int handle() const { return handle_; }
  // The whole file takes dest's name (closed). A file that takes an old file's place
  // is on the disk before it does, so a power cut leaves the old file or the new.
  // A destination that DOS could not create over (a read-only file, a directory)
  // fails with 05h.
  void place();
  // Gives the file up: nothing of it stays.
  void abandon() noexcept;

 private:
  bool make_where_free();
  void put_work_file_in_place();

  Dos& dos_;
  std::string dest_;
  WorkNames work_name_;
  int names_ = 0;
  std::string work_;  // empty for a file without a name
  bool replacing_ = false;  // the file without a name takes the place of dest's file
  bool taken_ = false;      // a file held dest's name when this one was made
  int handle_ = -1;
  bool done_ = false;
};

// The file already at a destination, held against the bytes a new file for it is
// given, so that a file that would come out the same is left as it is (its stamp and
// its place on the disk kept, no flush paid). Only a file a new one could simply
// replace counts: none of the read-only, hidden, system or directory attributes.
// Whatever cannot be read of it counts as different.
class OldBytes {
 public:
  OldBytes(Dos& dos, const std::string& dest);
  OldBytes(const OldBytes&) = delete;
  OldBytes& operator=(const OldBytes&) = delete;
  ~OldBytes() { close(); }

  // The old file's size; false when there is none to compare (or it was given up).
  bool there() const { return handle_ >= 0; }
  uint32_t size() const { return size_; }
  // Whether the old file's next bytes are these; once they differ it is given up.
  bool follows(std::span<const uint8_t> bytes);
  // Whether everything followed is the old file exactly, to its end. Closes it.
  bool same();
  // The old file's handle, while it is open.
  int handle() const { return handle_; }
  void close() noexcept;

 private:
  Dos& dos_;
  int handle_ = -1;
  uint32_t size_ = 0;
  uint32_t followed_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace platform
