#pragma once
// The installer's file and directory operations over DOS. Each raises DosError on
// a DOS failure unless said otherwise; a device fault brings up the critical-error
// dialog first, inside the call.
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"

namespace install::transfer {

// DOS find-first with hidden and system files included. A missing file or a
// missing directory on the way is no error: the answer is false.
bool file_exists(platform::Dos& dos, const std::string& path);
// "C:\KELV" in a subdirectory, "A:\" at a root.
std::string current_dir(platform::Dos& dos);
// "X:" makes X current; what follows becomes that drive's current directory. When
// that second part fails, the drive current before is made current again.
void change_dir(platform::Dos& dos, const std::string& path);
void make_dir(platform::Dos& dos, const std::string& path);
// Copies one file: the source opened deny-write and not inherited, the destination
// created or truncated, block by block through a bounded buffer, with the source's
// date and time. Both files are closed on any error and the error raised again; a
// short write (the disk is full) is an error. A partly written destination stays.
void copy_file(platform::Dos& dos, const std::string& source, const std::string& dest);

// A whole file's bytes (the source opened deny-write, not inherited).
std::string read_whole_file(platform::Dos& dos, const std::string& path);
// Creates (or replaces) a file with exactly these bytes; a short write is an error.
void write_whole_file(platform::Dos& dos, const std::string& path, const std::string& bytes);

// The error a short write raises: the disk is full.
inline constexpr uint16_t disk_full_error = 0x27;
// The copy buffer: bounded, and large enough that a copy costs few calls (its size is
// ours to choose; 1 MB is a multiple of 512 like the DOS buffer it stands for).
inline constexpr std::size_t copy_buffer_bytes = 1 << 20;
// The next character typed; a key without a character gives 0 and then its scan code.
uint8_t read_char(platform::Keyboard& keyboard);

}  // namespace install::transfer
