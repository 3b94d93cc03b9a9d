/*
 * Takes the redirections out of a command line, then points the standard handles at the named
 * files while a Redirection object lives. split_redirections passes other characters through and
 * leaves file names to take_name; its result feeds the constructor. Destructor and failed
 * constructor both go through undo, so a half-made redirection unwinds like a finished one.
 */
#include "platform/builtin/command_redirection.h"

#include "platform/dos_error.h"

namespace platform::builtin::shell {

namespace {

// The file name after a > or <: blanks before it skipped, up to a blank or the next
// redirection.
std::string take_name(const std::string& line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '<' && line[at] != '>') ++at;
  return line.substr(start, at - start);
}

}  // namespace

RedirectedLine split_redirections(const std::string& line) {
  RedirectedLine r;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    if (c != '>' && c != '<') {
      r.command += c;
      ++at;
      continue;
    }
    ++at;
    if (c == '>') {
      r.append = at < line.size() && line[at] == '>';
      if (r.append) ++at;
      // A later redirection replaces an earlier one: "DIR >A >B" leaves "B".
      r.output = take_name(line, at);
    } else {
      r.input = take_name(line, at);
    }
  }
  return r;
}

Redirection::Redirection(Dos& dos, const RedirectedLine& line) : dos_(dos) {
  try {
    if (!line.input.empty()) {
      in_ = dos_.open(line.input, OpenMode{Access::read});
      kept_in_ = dos_.set_standard_input(in_);
    }
    if (!line.output.empty()) {
      if (line.append) {
        try {
          out_ = dos_.open(line.output, OpenMode{Access::write});
          dos_.seek(out_, 0, SeekFrom::end);
        } catch (const DosError& e) {
          // A missing file leaves out_ at -1, so create below makes it; other errors reach the
          // outer catch.
          if (e.code() != dos_code::file_not_found) throw;
        }
      }
      if (out_ < 0) out_ = dos_.create(line.output, file_attr::normal);
      kept_out_ = dos_.set_standard_output(out_);
    }
  } catch (...) {
    undo();
    throw;
  }
}

Redirection::~Redirection() { undo(); }

void Redirection::undo() noexcept {
  try {
    // The kept handles go back before the files standing in for them are closed.
    if (kept_out_) dos_.set_standard_output(*kept_out_);
    if (kept_in_) dos_.set_standard_input(*kept_in_);
  } catch (const DosError&) {
  }
  kept_out_.reset();
  kept_in_.reset();
  for (int* h : {&out_, &in_}) {
    if (*h < 0) continue;
    try {
      dos_.close(*h);
    } catch (const DosError&) {
    }
    *h = -1;
  }
}

}  // namespace platform::builtin::shell
