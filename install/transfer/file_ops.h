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
// The next character typed; a key without a character gives 0 and then its scan code.
uint8_t read_char(platform::Keyboard& keyboard);

}  // namespace install::transfer
