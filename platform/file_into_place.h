#pragma once
// A whole file put in place over DOS: written without a name where its name is free
// and the drive can make such a file (or, where a file holds the name, one that takes
// its place when whole), else under the first free name of a series of work names
// beside it; named when whole, or renamed, or committed and put in the old file's
// place in one step. Whatever fails or is given up leaves nothing of the new
// file and the old file as it was.
#include <functional>
#include <string>

#include "platform/dos.h"

namespace platform {

// The n-th name of a series of work names for a file (n from 0), a whole DOS path.
using WorkNames = std::function<std::string(int n)>;

class FileIntoPlace {
 public:
  // Makes the file for dest (DosError when none can be made: 50h when every one of
  // the series' `names` names is taken).
  FileIntoPlace(Dos& dos, std::string dest, const WorkNames& work_name, int names);
  FileIntoPlace(const FileIntoPlace&) = delete;
  FileIntoPlace& operator=(const FileIntoPlace&) = delete;
  ~FileIntoPlace() { abandon(); }

  int handle() const { return handle_; }
  // The whole file takes dest's name (closed). A file that takes an old file's place
  // is on the disk before it does, so a power cut leaves the old file or the new.
  // A destination that DOS could not create over (a read-only file, a directory)
  // fails with 05h.
  void place();
  // Gives the file up: nothing of it stays.
  void abandon() noexcept;

 private:
  void put_work_file_in_place();

  Dos& dos_;
  std::string dest_;
  std::string work_;  // empty for a file without a name
  bool replacing_ = false;  // the file without a name takes the place of dest's file
  int handle_ = -1;
  bool done_ = false;
};

}  // namespace platform
