/*
 * Runs a DOS command line as a program of its own or through the command interpreter. run_command
 * chooses by the ending of the first word, asks comspec for the interpreter only when it needs
 * one, and shrinks the installer's own memory block around the exec.
 */
#include "install/transfer/run_command.h"

#include "platform/dos_error.h"

namespace install::transfer {

std::string comspec(const platform::Dos& dos) {
  const std::vector<uint8_t> block = dos.environment_block();
  std::string entry;
  for (uint8_t b : block) {
    if (b != 0) {
      entry += static_cast<char>(b);
      continue;
    }
    // An empty string closes the environment's list of NUL-terminated strings, so nothing after it
    // is searched.
    if (entry.empty()) break;
    if (entry.rfind("COMSPEC=", 0) == 0) return entry.substr(8);
    entry.clear();
  }
  return "";
}

int run_command(platform::Dos& dos, const std::string& command_line) {
  const std::size_t blank = command_line.find(' ');
  std::string word = command_line.substr(0, blank);
  std::string upper = word;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const bool direct = upper.size() >= 3 && (upper.ends_with("EXE") || upper.ends_with("COM"));
  std::string program = word;
  std::string tail = blank == std::string::npos ? "" : command_line.substr(blank);
  if (!direct) {
    program = comspec(dos);
    if (program.empty()) throw platform::DosError(platform::dos_code::file_not_found, "COMSPEC names no program");
    tail = " /C " + command_line;
  }
  // The installer gives up its memory down to its working set while the program runs.
  dos.resize_own_block(working_memory_paragraphs);
  // The destructor grows the block again even when exec throws; a failure there is swallowed, as
  // an exception must not leave a destructor.
  struct Regrow {
    platform::Dos& dos;
    ~Regrow() {
      try {
        dos.resize_own_block(dos.own_block_limit());
      } catch (const platform::DosError&) {
      }
    }
  } regrow{dos};
  return dos.exec(program, tail);
}

}  // namespace install::transfer
