#pragma once
// Loading an x86 program as DOS does: its environment block (the strings, then the
// program's path), its PSP, and the image. A .COM (or any file without the MZ mark)
// goes to PSP:0100h in a block of all free memory; an MZ .EXE is loaded after its
// header with its relocations applied, in a block between its minimum and maximum
// allocation, with its SS:SP and CS:IP.
#include <cstdint>
#include <span>
#include <string>

#include "platform/pc/bios/real_mode.h"
#include "platform/pc/dos/dos_memory.h"

namespace platform::pc {

// The PSP's fields that the DOS services and the loader share.
namespace psp {
inline constexpr uint16_t top_of_memory = 0x02;
inline constexpr uint16_t terminate_vector = 0x0A;  // INT 22h, 23h and 24h as they were at the start
inline constexpr uint16_t parent = 0x16;
inline constexpr uint16_t handles = 0x18;
inline constexpr uint16_t environment = 0x2C;
inline constexpr uint16_t handle_count = 0x32;
inline constexpr uint16_t handle_pointer = 0x34;
inline constexpr uint16_t tail = 0x80;
inline constexpr uint8_t handle_slots = 20;
}  // namespace psp

struct LoadedProgram {
  uint16_t psp = 0;
  uint16_t environment = 0;
  Registers start;  // CS:IP, SS:SP, DS and ES at the PSP
};

// The blocks belong to the new PSP; on a failure nothing stays allocated. Throws
// DosError 08h when memory cannot hold the program, 0Bh for a damaged .EXE header.
LoadedProgram load_program(DosMemory& memory, std::span<const uint8_t> image, const std::string& dos_path,
                           const std::string& tail, std::span<const uint8_t> environment, uint16_t parent_psp);

// An overlay as exec 4B03h loads it into memory: a .COM's bytes at segment:0000, an
// MZ .EXE's image after its header there with factor added at each relocation. No PSP,
// no block: the caller's memory takes it. Throws DosError 0Bh for a damaged header, 08h
// when it would not fit below the end of memory.
void load_overlay(std::span<uint8_t> memory, std::span<const uint8_t> image, uint16_t segment, uint16_t factor);

}  // namespace platform::pc
