#pragma once
// COMMAND.COM's redirection: "> FILE", ">> FILE" (append) and "< FILE" taken out of a
// command line, and the standard output and input sent there while the command runs.
// A pipe (|) is not taken: it stays in the line as a character.
#include <optional>
#include <string>

#include "platform/dos.h"

namespace platform::builtin::shell {

struct RedirectedLine {
  std::string command;  // the line without its redirections
  std::string output, input;  // the files named, empty where none
  bool append = false;
};

RedirectedLine split_redirections(const std::string& line);

// Opens the files a line names and sends standard output and input to them; the
// destructor sets back what was before and closes them. Throws DosError when a file
// cannot be opened or made, with nothing left changed.
class Redirection {
 public:
  Redirection(Dos& dos, const RedirectedLine& line);
  ~Redirection();
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

 private:
  void undo() noexcept;
  Dos& dos_;
  int out_ = -1, in_ = -1;
  std::optional<int> kept_out_, kept_in_;
};

}  // namespace platform::builtin::shell
