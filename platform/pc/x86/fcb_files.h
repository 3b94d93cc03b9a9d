#pragma once
// The FCB file functions of INT 21h (0Fh-17h, 21h-24h, 27h, 28h) onto the PC's DOS.
// An opened FCB holds our mark and a number in its reserved bytes; the number names
// the DOS handle kept here, so nothing a program writes into an FCB reaches another
// file. Results are DOS's: AL=00h done, FFh not found or failed; reads 01h at the end,
// 03h for a last record filled out with zeros; writes 01h when the disk is full.
#include <cstdint>
#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/pc/bios/real_mode.h"

namespace platform::pc {

class FcbFiles {
 public:
  FcbFiles(Dos& dos, RealModeMemory& memory) : dos_(dos), memory_(memory) {}
  FcbFiles(const FcbFiles&) = delete;
  FcbFiles& operator=(const FcbFiles&) = delete;
  ~FcbFiles();

  static bool is_fcb_function(uint8_t function);
  // The call in AH with the FCB at DS:DX and the DTA at dta (linear).
  void call(Registers& r, uint32_t dta);
  // Closes what FCBs left open (the PC ends, or its DOS programs are done).
  void close_all();

 private:
  struct Fcb;
  int handle_of(const Fcb& f) const;  // -1 when the FCB is not one we opened
  uint8_t open(Fcb& f, bool create);
  uint8_t close(Fcb& f);
  uint8_t find(Fcb& f, uint32_t dta, bool first);
  uint8_t remove(const Fcb& f);
  uint8_t rename(const Fcb& f);
  uint8_t file_size(Fcb& f);
  uint8_t read_records(Fcb& f, uint32_t dta, uint32_t record, uint16_t count, uint16_t& done);
  uint8_t write_records(Fcb& f, uint32_t dta, uint32_t record, uint16_t count, uint16_t& done);

  Dos& dos_;
  RealModeMemory& memory_;
  uint32_t next_id_ = 1;
  std::map<uint32_t, int> open_;    // by the number in the FCB: the DOS handle
  std::map<uint32_t, FindState> finds_;  // by the number in the search FCB
};

}  // namespace platform::pc
