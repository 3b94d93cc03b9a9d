// COMMAND.COM on drive Z:: runs "/C line" - a program or batch file found in the
// current directory or along PATH, and the internal commands - or, without /C, the
// interactive prompt until EXIT. A batch file that names another batch file passes
// control to it, in a loop that does not grow; CALL nests, to a bounded depth.
// Ctrl-C while a batch file runs asks whether to end it.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/builtin/command_redirection.h"
#include "platform/builtin/command_shell.h"
#include "platform/dos_error.h"
#include "platform/dos_handle.h"

namespace platform::builtin::shell {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string trim_left(std::string_view s) {
  std::size_t i = s.find_first_not_of(" \t");
  return i == std::string_view::npos ? "" : std::string(s.substr(i));
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

const char* const dos_version_text = "Kelvo PC DOS Version 5.00";
// The paragraphs the first interpreter keeps for itself, as COMMAND.COM's resident
// part does; the rest is free for the programs it starts.
constexpr uint16_t resident_paragraphs = 0x0400;

namespace {

// How deep CALL may nest batch files.
constexpr int max_batch_depth = 16;
// The longest batch file line kept, as a typed line.
constexpr std::size_t max_batch_line = LineInput::max_chars;
bool is_batch(const std::string& path) {
  return path.size() >= 4 && upper(path.substr(path.size() - 4)) == ".BAT";
}

std::pair<std::string, std::string> split_command(const std::string& line) {
  // The first word ends at a blank, or where a switch or a path of its own begins.
  std::size_t end = line.find_first_of(" \t/");
  if (end == 0) end = line.find_first_of(" \t");
  std::string word = line.substr(0, end);
  // CD\, CD.. and MD\X as DOS takes them: the directory follows the command's name.
  const std::size_t cut = word.find_first_of("\\.");
  if (cut != std::string::npos && cut > 0) {
    const std::string name = upper(word.substr(0, cut));
    for (const char* c : {"CD", "CHDIR", "MD", "MKDIR", "RD", "RMDIR"})
      if (name == c) return {word.substr(0, cut), line.substr(cut)};
  }
  return {word, end == std::string::npos ? "" : line.substr(end)};
}

}  // namespace

Interpreter::Interpreter(Services sys, std::function<void(const std::string&)> report_failure)
    : sys_(sys), report_failure_(std::move(report_failure)), input_(sys) {
  read_environment();
  kept_ctrl_c_ = sys_.machine.set_ctrl_c_handler([] { throw BreakPressed{}; });
}

Interpreter::~Interpreter() { sys_.machine.set_ctrl_c_handler(kept_ctrl_c_); }

void Interpreter::read_environment() {
  std::string current;
  for (uint8_t b : sys_.dos.environment_block()) {
    if (b != 0) {
      current += static_cast<char>(b);
      continue;
    }
    if (current.empty()) break;
    auto eq = current.find('=');
    if (eq != std::string::npos) {
      std::string name = upper(current.substr(0, eq));
      if (!env_.count(name)) env_order_.push_back(name);
      env_[name] = current.substr(eq + 1);
    }
    current.clear();
  }
}

std::string Interpreter::current_dir() {
  const uint8_t d = sys_.dos.current_drive();
  return std::string(1, static_cast<char>('A' + d)) + ":\\" + sys_.dos.current_directory(d);
}

std::string Interpreter::expand(const std::string& line, const Batch& batch) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      auto n = static_cast<std::size_t>(next - '0');
      if (n < batch.args.size()) out += batch.args[n];
      ++i;
    } else if (auto end = line.find('%', i + 1); end != std::string::npos) {
      auto it = env_.find(upper(line.substr(i + 1, end - i - 1)));
      if (it != env_.end()) out += it->second;
      i = end;
    } else {
      out += line[i];
    }
  }
  return out;
}

bool Interpreter::exists(const std::string& path) {
  FindState st;
  try {
    sys_.dos.find_first(path, 0, st);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

std::optional<std::string> Interpreter::find_program(const std::string& name) {
  const bool has_dir = name.find_first_of("\\:/") != std::string::npos;
  const std::string base = name.substr(name.find_last_of("\\:/") + 1);
  std::vector<std::string> candidates;
  if (base.find('.') != std::string::npos) candidates.push_back(name);
  else
    for (const char* ext : {".COM", ".EXE", ".BAT"}) candidates.push_back(name + ext);
  auto try_in = [&](const std::string& dir) -> std::optional<std::string> {
    for (const auto& c : candidates) {
      std::string path = dir.empty() ? c : (dir.back() == '\\' ? dir + c : dir + "\\" + c);
      if (exists(path)) return path;
    }
    return std::nullopt;
  };
  if (auto here = try_in("")) return here;
  if (has_dir) return std::nullopt;
  std::string path = env_.count("PATH") ? env_["PATH"] : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty())
      if (auto found = try_in(dir)) return found;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

void Interpreter::clear_screen() {
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) sys_.video.set_cell(r, c, Cell{' ', 0x07});
  sys_.video.set_cursor({0, 0});
}

void Interpreter::set_variable(const std::string& name, const std::string& value) {
  if (!env_.count(name)) env_order_.push_back(name);
  if (value.empty()) env_.erase(name);
  else env_[name] = value;
}

// The prompt as PROMPT gives it ($P$G when none is set): $P the current drive and
// directory, $N the drive, $G $L $B $Q $$ the characters > < | = $, $_ a new line,
// $E Esc, $H a backspace, $V the version.
std::string Interpreter::prompt_text() {
  auto it = env_.find("PROMPT");
  const std::string form = it == env_.end() ? "$P$G" : it->second;
  std::string text;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '$' || i + 1 >= form.size()) {
      text += form[i];
      continue;
    }
    switch (std::toupper(static_cast<unsigned char>(form[++i]))) {
      case 'P':
        try {
          text += current_dir();
        } catch (const DosError&) {
          text += "Current drive is no longer valid";
        }
        break;
      case 'N': text += static_cast<char>('A' + sys_.dos.current_drive()); break;
      case 'G': text += '>'; break;
      case 'L': text += '<'; break;
      case 'B': text += '|'; break;
      case 'Q': text += '='; break;
      case '$': text += '$'; break;
      case '_': text += "\r\n"; break;
      case 'E': text += '\x1b'; break;
      case 'H': text += '\b'; break;
      case 'V': text += dos_version_text; break;
      default: break;  // DOS shows nothing for a $ it does not know
    }
  }
  return text;
}

void Interpreter::wait_any_key() {
  if (sys_.keyboard.read_char() == 0) sys_.keyboard.read_char();
}

// A question answered Y or N and Enter, asked again for anything else.
bool Interpreter::ask_yes_no(const std::string& question) {
  for (;;) {
    out(question);
    const std::string answer = upper(trim_left(input_.read_line()));
    if (answer == "Y" || answer == "N") return answer == "Y";
  }
}

bool Interpreter::internal_command(const std::string& word, const std::string& rest) {
  const std::string w = upper(word);
  const std::string arg = trim_left(rest);
  if (w.size() == 2 && w[1] == ':' && arg.empty()) {
    try {
      if (w[0] < 'A' || w[0] > 'Z') throw DosError(dos_code::invalid_drive);
      const auto drive = static_cast<uint8_t>(w[0] - 'A');
      const uint8_t before = sys_.dos.current_drive();
      sys_.dos.select_drive(drive);
      // A drive that cannot be read (no diskette, and Abort or Fail answered) is left
      // again at once: the prompt goes on from the drive before. Knowing the current
      // directory needs no medium, so a look at the root's entries asks the drive.
      try {
        sys_.dos.current_directory(drive);
        FindState st;
        try {
          sys_.dos.find_first(w + "\\*.*", file_attr::directory, st);
        } catch (const DosError& e) {
          if (e.code() >= dos_code::critical_base && e.code() < dos_code::critical_base + 0x10) throw;
        }
      } catch (const DosError& e) {
        if (e.code() == dos_code::invalid_drive) throw;
        sys_.dos.select_drive(before);
      }
    } catch (const DosError&) {
      out("Invalid drive\r\n");
    }
    return true;
  }
  if (w == "REM") return true;
  if (w == "CALL") {
    call(arg);
    return true;
  }
  if (w == "ECHO" || w.rfind("ECHO.", 0) == 0) {
    if (w != "ECHO") out("\r\n");
    else if (arg.empty()) out(echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n");
    else if (upper(arg) == "OFF") echo_ = false;
    else if (upper(arg) == "ON") echo_ = true;
    else out(arg + "\r\n");
    return true;
  }
  if (w == "CLS") {
    clear_screen();
    return true;
  }
  if (w == "PAUSE") {
    out("Press any key to continue . . .");
    wait_any_key();
    out("\r\n");
    return true;
  }
  if (w == "CD" || w == "CHDIR") {
    if (arg.empty()) {
      out(current_dir() + "\r\n");
      return true;
    }
    std::string folder = arg;  // blanks after the directory are no part of it
    while (folder.back() == ' ' || folder.back() == '\t') folder.pop_back();
    try {
      if (folder.size() == 2 && folder[1] == ':') {
        const auto drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(folder[0])) - 'A');
        out(std::string(1, static_cast<char>('A' + drive)) + ":\\" + sys_.dos.current_directory(drive) + "\r\n");
        return true;
      }
      sys_.dos.change_directory(folder);
    } catch (const DosError& e) {
      out(e.code() == dos_code::invalid_drive ? "Invalid drive\r\n" : "Invalid directory\r\n");
    }
    return true;
  }
  if (w == "SET") {
    auto eq = arg.find('=');
    if (arg.empty()) {
      for (const auto& name : env_order_)
        if (env_.count(name)) out(name + "=" + env_[name] + "\r\n");
    } else if (eq == 0) {
      out("Syntax error\r\n");  // a variable needs a name
    } else if (eq != std::string::npos) {
      set_variable(upper(arg.substr(0, eq)), arg.substr(eq + 1));
    }
    return true;
  }
  if (w == "PATH") {
    if (arg.empty()) {
      out(env_.count("PATH") ? "PATH=" + env_["PATH"] + "\r\n" : std::string("No Path\r\n"));
      return true;
    }
    std::string value = arg[0] == '=' ? trim_left(arg.substr(1)) : arg;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    set_variable("PATH", value == ";" ? "" : upper(value));
    return true;
  }
  if (w == "PROMPT") {
    set_variable("PROMPT", arg);
    return true;
  }
  if (w == "VER") {
    out(std::string("\r\n") + dos_version_text + "\r\n\r\n");
    return true;
  }
  if (w == "EXIT") throw ShellExit{};
  return file_command(w, arg);
}

// The line of a batch file at offset, and offset moved past it; nullopt at the file's
// end or its Ctrl-Z. DOS reads a batch file a line at a time, from where the line before
// ended: a file of any size costs no more than one line, of which the first
// max_batch_line characters are kept (COMMAND.COM's buffer).
std::optional<std::string> Interpreter::read_batch_line(const std::string& path, uint32_t& offset) {
  const DosHandle batch(sys_.dos, sys_.dos.open(path, OpenMode{}));
  sys_.dos.seek(batch.get(), offset, SeekFrom::start);
  std::string line;
  bool any = false;
  uint8_t buf[512];
  for (std::size_t n; (n = sys_.dos.read(batch.get(), buf)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(buf[i]);
      if (c == '\x1a') return any ? std::optional(line) : std::nullopt;  // Ctrl-Z ends it; the offset stays on it
      ++offset;
      any = true;
      if (c == '\n') return line;
      if (c != '\r' && line.size() < max_batch_line) line += c;
    }
  }
  return any ? std::optional(line) : std::nullopt;
}

// Runs a batch file and every batch file it passes control to, one after another.
int Interpreter::run_batch(const std::string& first_path, const std::string& first_rest) {
  if (batch_depth_ >= max_batch_depth) {
    out("Batch files nested too deeply\r\n");
    return last_code_ = 1;
  }
  struct Depth {
    int& depth;
    ~Depth() { --depth; }
  } depth{++batch_depth_};
  // ECHO OFF lasts as long as the outermost batch file, as in DOS.
  struct KeptEcho {
    bool& echo;
    bool kept;
    bool outermost;
    ~KeptEcho() {
      if (outermost) echo = kept;
    }
  } kept_echo{echo_, echo_, batch_depth_ == 1};
  Chain next{first_path, first_rest};
  for (;;) {
    Batch batch;
    batch.args.push_back(next.path);
    for (auto& a : split_tail(next.rest)) batch.args.push_back(a);
    chain_.reset();
    // Read by its whole path: the lines may change the drive and directory it was found in.
    std::string whole_path;
    for (uint32_t offset = 0;;) {
      std::optional<std::string> raw;
      try {
        if (whole_path.empty()) whole_path = absolute_path(next.path);
        raw = read_batch_line(whole_path, offset);
      } catch (const DosError&) {
        out("Batch file missing\r\n");
        return last_code_ = 1;
      }
      if (!raw) break;
      run_batch_line(expand(*raw, batch));
      if (chain_) break;
    }
    if (!chain_) return last_code_;
    next = std::move(*chain_);
    chain_.reset();
  }
}

// DOS looks for Ctrl-C between the lines of a batch file as well as in them: taking
// in what was typed runs the Ctrl-C hook. N goes on (with this line when the Ctrl-C
// came before it), Y ends the batch job.
void Interpreter::run_batch_line(const std::string& line) {
  try {
    sys_.keyboard.peek_key();
  } catch (const BreakPressed& b) {
    if (answer_terminate(b)) throw BatchTerminated{};
  }
  try {
    run_line(line, true);
  } catch (const BreakPressed& b) {
    if (answer_terminate(b)) throw BatchTerminated{};
  }
}

// DOS echoes a Ctrl-C as ^C; a program's terminal has echoed it already.
void Interpreter::show_break(const BreakPressed& b) {
  if (!b.after_program) out("^C");
  if (sys_.video.cursor().col != 0) out("\r\n");
}

bool Interpreter::answer_terminate(const BreakPressed& b) {
  show_break(b);
  for (;;) {
    out("Terminate batch job (Y/N)? ");
    try {
      for (;;) {
        const char answer = static_cast<char>(std::toupper(sys_.keyboard.wait_key().ch));
        if (answer == 'Y' || answer == 'N') {
          out(std::string(1, answer) + "\r\n");
          return answer == 'Y';
        }
      }
    } catch (const BreakPressed&) {
      out("^C\r\n");  // asked again
    }
  }
}

void Interpreter::call(const std::string& arg) {
  if (arg.empty()) return;
  auto [word, rest] = split_command(arg);
  auto path = find_program(word);
  if (path && is_batch(*path)) {
    run_batch(*path, rest);  // control comes back here
    chain_.reset();
    return;
  }
  run_program(word, rest);
}

// The user sees DOS's words; the PC's line below the screen says where it looked.
void Interpreter::not_found(const std::string& word) {
  out("Bad command or file name\r\n");
  if (!report_failure_) return;
  const bool has_dir = word.find_first_of("\\:/") != std::string::npos;
  const auto path = env_.find("PATH");
  report_failure_("could not start " + word + ": not found " +
                  (has_dir ? std::string("there")
                           : "in " + current_dir() + " nor along " +
                                 (path == env_.end() || path->second.empty() ? std::string("PATH (none set)")
                                                                             : "PATH=" + path->second)));
}

int Interpreter::run_program(const std::string& word, const std::string& rest) {
  auto path = find_program(word);
  if (!path) {
    not_found(word);
    return last_code_ = 1;
  }
  if (is_batch(*path)) {
    if (batch_depth_ > 0) chain_ = Chain{*path, rest};  // this batch file ends; the named one follows
    else last_code_ = run_batch(*path, rest);
    return last_code_;
  }
  try {
    last_code_ = sys_.dos.exec(*path, rest);
  } catch (BreakPressed& b) {
    b.after_program = true;
    throw;
  } catch (const DosError& e) {
    out(e.code() == dos_code::not_enough_memory ? "Not enough memory\r\n" : "Bad command or file name\r\n");
    if (report_start_failures_ && report_failure_)
      report_failure_("could not start " + *path + ": " + dos_error_text(e.code()) + " (DOS error " +
                      std::to_string(e.code()) + ")");
    last_code_ = 1;
  }
  return last_code_;
}

int Interpreter::run_line(const std::string& raw_line, bool echo_allowed) {
  std::string line = trim_left(raw_line);
  bool silent = false;
  if (!line.empty() && line[0] == '@') {
    silent = true;
    line = trim_left(line.substr(1));
  }
  if (line.empty() || line[0] == ':') return last_code_;
  if (echo_allowed && echo_ && !silent) out(current_dir() + ">" + line + "\r\n");
  const RedirectedLine redirected = split_redirections(line);
  std::optional<Redirection> redirection;
  try {
    redirection.emplace(sys_.dos, redirected);
  } catch (const DosError&) {
    const bool input_missing = !redirected.input.empty() && !exists(redirected.input);
    out(input_missing ? "File not found\r\n" : "File creation error\r\n");
    return last_code_;
  }
  auto [word, rest] = split_command(trim_left(redirected.command));
  if (internal_command(word, rest)) return last_code_;
  return run_program(word, rest);
}

int Interpreter::run_command_line(const std::string& line) {
  try {
    return run_line(line, false);
  } catch (const BreakPressed& b) {
    show_break(b);
  } catch (const BatchTerminated&) {
  } catch (const ShellExit&) {
  }
  return last_code_;
}

void Interpreter::run_startup_batch(const std::string& path) {
  try {
    run_batch(path, "");
  } catch (const BreakPressed& b) {
    show_break(b);
  } catch (const BatchTerminated&) {
  } catch (const ShellExit&) {
  }
}

// DOS's own answer to a critical error at the prompt: the device and the operation,
// then Abort, Retry, Fail. Abort and Fail both give the command the error. It writes
// through the screen, never through DOS, as a critical-error handler must.
class PromptCriticalHandler {
 public:
  explicit PromptCriticalHandler(Services sys) : sys_(sys) {
    kept_ = sys_.machine.set_critical_handler([this](const CriticalErrorInfo& info) { return answer(info); });
  }
  ~PromptCriticalHandler() { sys_.machine.set_critical_handler(kept_); }
  PromptCriticalHandler(const PromptCriticalHandler&) = delete;
  PromptCriticalHandler& operator=(const PromptCriticalHandler&) = delete;

 private:
  void say(std::string_view text) {
    for (char c : text) sys_.video.teletype(static_cast<uint8_t>(c));
  }
  CriticalAnswer answer(const CriticalErrorInfo& info) {
    const uint8_t code = static_cast<uint8_t>(info.di & 0xFF);
    const char* what = code == 0x00 ? "Write protect error" : code == 0x02 ? "Not ready" : "General failure";
    const char* doing = (info.ah & 0x01) ? "writing" : "reading";
    say(std::string("\r\n") + what + " " + doing + " drive " + static_cast<char>('A' + info.al) + "\r\n");
    for (;;) {
      say("Abort, Retry, Fail?");
      const int c = std::toupper(sys_.keyboard.wait_key().ch);
      if (c == 'A' || c == 'R' || c == 'F') {
        say(std::string(1, static_cast<char>(c)) + "\r\n");
        return c == 'R' ? CriticalAnswer::retry : CriticalAnswer::fail;
      }
      say("\r\n");
    }
  }

  Services sys_;
  CriticalHandler kept_;
};

int Interpreter::run_prompt() {
  const PromptCriticalHandler critical(sys_);
  for (;;) {
    try {
      out(prompt_text());
      const std::string line = input_.read_line();
      if (trim_left(line).empty()) continue;
      run_line(line, false);
      out("\r\n");  // DOS leaves a blank line under a command's output
    } catch (const BreakPressed& b) {
      show_break(b);
    } catch (const BatchTerminated&) {
    } catch (const ShellExit&) {
      return last_code_;
    } catch (const DosError& e) {
      // A DOS call no command caught (a drive that failed under the batch echo): the
      // prompt carries on.
      out(dos_error_text(e.code()) + "\r\n");
    }
  }
}

}  // namespace platform::builtin::shell

namespace platform::builtin {

std::optional<uint8_t> boot_drive(Dos& dos) {
  for (uint8_t d = 2; d < dos.logical_drive_count() && d < 26; ++d) {
    try {
      FindState st;
      dos.find_first(std::string(1, static_cast<char>('A' + d)) + ":\\IO.SYS",
                     file_attr::hidden | file_attr::system | file_attr::read_only, st);
      return d;
    } catch (const DosError&) {
    }
  }
  return std::nullopt;
}

int command_com_main(BuiltinContext& ctx) {
  const std::string tail = shell::trim_left(ctx.tail);
  shell::Interpreter shell(ctx.sys, ctx.report_failure);
  if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c'))
    return shell.run_command_line(tail.substr(2));
  return shell.run_prompt();
}

int run_dos_prompt(Services sys, const DosPromptStart& start) {
  // The resident part's memory only: programs the prompt starts have the rest.
  try {
    sys.dos.resize_own_block(std::min(shell::resident_paragraphs, sys.dos.own_block_limit()));
  } catch (const DosError&) {
  }
  // A disk error asks Abort, Retry, Fail from the start, in AUTOEXEC.BAT and the line of
  // /C as at the prompt: a diskette can be put in and the call tried again.
  const shell::PromptCriticalHandler critical(sys);
  // Only the line of /C is explained below the last screen: what AUTOEXEC.BAT could not
  // start is on the screen, and a typo at the prompt is no failure of the run.
  bool reporting = false;
  shell::Interpreter shell(sys, [&](const std::string& what) {
    if (reporting && start.report_failure) start.report_failure(what);
  });
  shell.report_start_failures();
  if (start.autoexec) {
    if (const auto boot = boot_drive(sys.dos)) {
      const std::string autoexec = std::string(1, static_cast<char>('A' + *boot)) + ":\\AUTOEXEC.BAT";
      FindState st;
      bool found = true;
      try {
        sys.dos.find_first(autoexec, 0, st);
      } catch (const DosError&) {
        found = false;
      }
      if (found) shell.run_startup_batch(autoexec);
    }
  }
  if (start.line) {
    reporting = true;
    return shell.run_command_line(*start.line);
  }
  shell.run_prompt();
  return 0;  // EXIT ends the prompt
}

}  // namespace platform::builtin
