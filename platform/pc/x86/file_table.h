#pragma once
// The files of x86 programs: each program's table of 20 handles (in its PSP) names
// entries of one system table that all programs share. An entry is the console, the
// NUL device or a file of the PC's DOS; the file closes when the last handle naming it
// closes, so a child's inherited handles and its parent's stay one open file.
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace platform::pc {

class FileTable {
 public:
  static constexpr uint8_t console = 0, nul = 1, unused = 0xFF;

  explicit FileTable(Dos& dos);

  // A new entry for a handle of the PC's DOS; 04h (and the handle closed) when full.
  uint8_t add_file(int dos_handle, bool inherit);
  void add_ref(uint8_t entry);
  // One handle naming the entry less: the file closes with the last.
  void release(uint8_t entry);
  bool valid(uint8_t entry) const { return entry < entries_.size() && entries_[entry].refs > 0; }
  bool is_file(uint8_t entry) const { return valid(entry) && entries_[entry].dos_handle >= 0; }
  int dos_handle(uint8_t entry) const { return entries_[entry].dos_handle; }
  bool inherited(uint8_t entry) const { return valid(entry) && entries_[entry].inherit; }

 private:
  struct Entry {
    int dos_handle = -1;  // -1 for a device
    unsigned refs = 0;
    bool inherit = true;
  };
  Dos& dos_;
  std::vector<Entry> entries_;
};

}  // namespace platform::pc
