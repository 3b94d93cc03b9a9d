#pragma once
// A host program run as a DOS child: in an 80x25 pseudo-terminal whose output
// libvterm turns into the PC's cells, starting at the current cursor. Keys typed go
// to it while it runs; when it ends the cells and the cursor hold what it left.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/pc/screen/text_screen.h"

namespace platform::pc {

struct ChildRequest {
  std::string program;  // the host path
  std::vector<std::string> args;         // without the program itself
  std::filesystem::path working_folder;
  std::vector<std::string> environment;  // NAME=value
  // The program file (open for reading) and the working folder, when they are open:
  // the start goes by them rather than by the paths.
  int program_fd = -1, folder_fd = -1;
};

// What the PC hears from the console while a child runs, keys aside (they go to it).
struct ChildEvents {
  // A Ctrl-Break, sent to the child as its terminal's ^C; interrupted tells whether the
  // terminal took it as the interrupt (a program reading raw keys has it as a key).
  std::function<void(bool interrupted)> ctrl_break;
  std::function<void(const console::Event&)> other;
};

// The terminal the PC's host children run in: a pseudo-terminal and libvterm, made
// at the first start and kept for later ones (a start then costs about what the
// program's own start does); the pseudo-terminal is replaced after a child that left
// a process running, which must not reach the screen any more.
class ChildTerminal {
 public:
  ChildTerminal();
  ~ChildTerminal();
  ChildTerminal(const ChildTerminal&) = delete;
  ChildTerminal& operator=(const ChildTerminal&) = delete;

  // Runs the child and gives its ending as DOS function 4Dh reports it: the exit
  // code, or for a child ended by a signal 0FFh with termination type 01h (the
  // terminal's interrupt, as by Ctrl-C) or 02h (any other signal: aborted by the
  // system). Throws DosError 05h for a file that is no host program (neither ELF
  // nor a #! script).
  uint16_t run(const ChildRequest& request, TextScreen& screen, console::Console& console, const ChildEvents& events);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The bytes a terminal program expects for a BIOS key.
std::string terminal_bytes_of_key(Key key);

}  // namespace platform::pc
