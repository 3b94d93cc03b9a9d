#pragma once
// Starting a DOS command line and waiting for it. The screen is neither saved nor
// cleared: the program writes from the cursor, and its output stays.
#include <string>

#include "platform/dos.h"

namespace install::transfer {

// The memory the installer keeps for itself while a program runs, in paragraphs.
inline constexpr uint16_t working_memory_paragraphs = 0x2000;

// A first word ending in EXE or COM is started directly with the rest of the line
// as its tail; anything else goes to the interpreter named by COMSPEC with the tail
// " /C " + line. Gives the program's exit code; raises DosError when the program or
// COMSPEC does not exist or memory is short.
int run_command(platform::Dos& dos, const std::string& command_line);

// The value of COMSPEC in the environment; empty when there is none.
std::string comspec(const platform::Dos& dos);

}  // namespace install::transfer
