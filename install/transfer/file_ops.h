#pragma once
// The installer's file and directory operations over DOS. Each raises DosError on
// a DOS failure unless said otherwise; a device fault brings up the critical-error
// dialog first, inside the call.
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_error.h"
#include "platform/keyboard.h"

namespace install::transfer {

// A DOS error that says what was being done and on which DOS path, in one line such
// as "cannot create the directory C:\KELV: access denied (DOS error 5)". It keeps
// the DOS code, so every handler that looks at the code still sees it.
class DescribedDosError : public platform::DosError {
 public:
  DescribedDosError(const platform::DosError& cause, const std::string& doing);
};

// The error in words: "access denied", "the disk is full".
std::string dos_error_words(uint16_t code);
// The full DOS path of a name as the current drive and directory resolve it, in upper case.
std::string full_dos_path(platform::Dos& dos, const std::string& path);

// DOS find-first with hidden and system files included. A missing file or a
// missing directory on the way is no error: the answer is false.
bool file_exists(platform::Dos& dos, const std::string& path);
// "C:\KELV" in a subdirectory, "A:\" at a root.
std::string current_dir(platform::Dos& dos);
// "X:" makes X current; what follows becomes that drive's current directory. When
// that second part fails, the drive current before is made current again.
// Errors of these three are DescribedDosErrors.
void change_dir(platform::Dos& dos, const std::string& path);
void make_dir(platform::Dos& dos, const std::string& path);
// Copies one file: the source opened deny-write and not inherited, its bytes written
// block by block through a bounded buffer into a work file beside the destination
// (made under a free name, never over a file that is there), which gets the source's
// date and time and then takes the destination's place in one step, committed to the
// disk first when it replaces a file. A short write (the disk is full) is an error. On any error both files are closed,
// the work file is removed and the destination is as it was; the error is raised
// again. A read-only destination or a directory of that name cannot be replaced.
// A destination that already holds the source's bytes, with plain attributes, is left
// as it is: only its stamp is set to the source's where that differs.
void copy_file(platform::Dos& dos, const std::string& source, const std::string& dest);

// A whole file's bytes (the source opened deny-write, not inherited).
std::string read_whole_file(platform::Dos& dos, const std::string& path);
// Creates (or replaces) a file with exactly these bytes, through a work file as
// copy_file does: afterwards the file is the old one or the complete new one. A file
// that already holds exactly these bytes is left as it is (its stamp too).
void write_whole_file(platform::Dos& dos, const std::string& path, const std::string& bytes);
// The same with the bytes made piece by piece: produce hands each piece to the writer
// it is given, so that a large file is never held whole; the old file's bytes are
// compared as the pieces come, and the new file given up when they are the same.
using PieceWriter = std::function<void(std::string_view)>;
void write_file_by_pieces(platform::Dos& dos, const std::string& path,
                          const std::function<void(const PieceWriter&)>& produce);

// The names a work file that stands in for a file while it is written may take, the
// first free one taken: the same directory and name with the extension $$$, then $01
// to $99 ("C:\AUTOEXEC.$$$", "C:\AUTOEXEC.$01" ... for "C:\AUTOEXEC.BAT").
inline constexpr int work_file_names = 100;
std::string work_file_for(const std::string& path, int n = 0);

// The error a short write raises: the disk is full.
inline constexpr uint16_t disk_full_error = 0x27;
// The copy buffer: bounded, and large enough that a copy costs few calls (its size is
// ours to choose; 1 MB is a multiple of 512 like the DOS buffer it stands for).
inline constexpr std::size_t copy_buffer_bytes = 1 << 20;
// The next character typed; a key without a character gives 0 and then its scan code.
uint8_t read_char(platform::Keyboard& keyboard);

}  // namespace install::transfer
