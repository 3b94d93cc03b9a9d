#pragma once
// File names into the drive and 11 bytes of a file control block, as INT 21h 29h parses
// them and as DOS fills a program's two FCBs (PSP 5Ch and 6Ch) from the arguments of
// its command line: many programs of the FCB age take their file names only from there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/dos.h"

namespace platform::pc {

struct FcbName {
  uint8_t result = 0;         // AL of 29h: 00h, 01h when there are wildcards, FFh for a bad drive
  std::size_t consumed = 0;   // the characters taken, for SI
  bool drive_set = false;     // whether the drive byte is written
  uint8_t drive = 0;          // 0 the current drive, 1 A: ...
  bool name_set = false, extension_set = false;
  char name[11] = {};         // eight of name, three of extension, blank-filled
};

// flags: bit 0 skip one leading separator; bits 1-3 leave the drive, name or extension
// as they are unless the text gives them. drive_exists tells whether a drive (1 = A:) is there.
FcbName parse_fcb_name(std::string_view text, uint8_t flags, const std::function<bool(uint8_t)>& drive_exists);

// The FCB at fcb (its drive byte then the 11 bytes) as the parse leaves it.
void write_fcb_name(uint8_t* fcb, const FcbName& parsed);

// Whether DOS knows the drive (1 = A:), asked without touching its medium.
bool dos_knows_drive(Dos& dos, uint8_t drive);

// The PSP's two FCBs from the first two arguments of the tail, as DOS sets them up when
// the shell starts a program.
void fill_psp_fcbs(uint8_t* psp, std::string_view tail, const std::function<bool(uint8_t)>& drive_exists);

}  // namespace platform::pc
