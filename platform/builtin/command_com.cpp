// COMMAND.COM on drive Z:: runs "/C line" - a program or batch file found in the
// current directory or along PATH, and the internal commands batch files need.
// A batch file that names another batch file passes control to it, in a loop that
// does not grow; CALL nests, to a bounded depth. Ctrl-C while a batch file runs asks
// whether to end it.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/builtin/builtin.h"
#include "platform/dos_error.h"

namespace platform::builtin {
namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string trim_left(std::string_view s) {
  std::size_t i = s.find_first_not_of(" \t");
  return i == std::string_view::npos ? "" : std::string(s.substr(i));
}

// How deep CALL may nest batch files.
constexpr int max_batch_depth = 16;

// Thrown by the Ctrl-C hook: the command in hand is abandoned.
struct BreakPressed {
  bool after_program = false;  // a program had the Ctrl-C first, and its terminal showed it
};
// The user answered Y: every batch file of this interpreter ends.
struct BatchTerminated {};

std::pair<std::string, std::string> split_command(const std::string& line) {
  // The first word ends at a blank, or where a switch or a path of its own begins.
  std::size_t end = line.find_first_of(" \t/");
  if (end == 0) end = line.find_first_of(" \t");
  return {line.substr(0, end), end == std::string::npos ? "" : line.substr(end)};
}

class Interpreter {
 public:
  explicit Interpreter(BuiltinContext& ctx) : sys_(ctx.sys), report_failure_(ctx.report_failure) {
    read_environment();
    kept_ctrl_c_ = sys_.machine.set_ctrl_c_handler([] { throw BreakPressed{}; });
  }
  ~Interpreter() { sys_.machine.set_ctrl_c_handler(kept_ctrl_c_); }
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs the line of "/C line": a Ctrl-C ends it, and a Y ends its batch files.
  int run_command_line(const std::string& line);

 private:
  struct Batch {
    std::vector<std::string> lines;
    std::vector<std::string> args;  // %0 to %9
  };
  struct Chain {
    std::string path, rest;
  };

  int run_line(const std::string& line, bool echo_allowed);
  void run_batch_line(const std::string& line);
  bool answer_terminate(const BreakPressed& b);
  void show_break(const BreakPressed& b);
  void call(const std::string& arg);

  void out(std::string_view text) { sys_.dos.write_stdout(text); }
  void not_found(const std::string& word);
  void read_environment();
  std::string current_dir();
  std::string expand(const std::string& line, const Batch& batch);
  std::optional<std::string> find_program(const std::string& name);
  bool exists(const std::string& path);
  bool internal_command(const std::string& word, const std::string& rest);
  int run_program(const std::string& word, const std::string& rest);
  int run_batch(const std::string& path, const std::string& rest);
  std::vector<std::string> read_lines(const std::string& path);
  void clear_screen();

  Services sys_;
  std::function<void(const std::string&)> report_failure_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> env_order_;
  bool echo_ = true;
  int last_code_ = 0;
  int batch_depth_ = 0;
  std::optional<Chain> chain_;  // a batch file named another: control passes to it
  BreakHandler kept_ctrl_c_;
};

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

bool Interpreter::internal_command(const std::string& word, const std::string& rest) {
  const std::string w = upper(word);
  const std::string arg = trim_left(rest);
  if (w.size() == 2 && w[1] == ':' && arg.empty()) {
    try {
      sys_.dos.select_drive(static_cast<uint8_t>(w[0] - 'A'));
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
    if (sys_.keyboard.read_char() == 0) sys_.keyboard.read_char();
    out("\r\n");
    return true;
  }
  if (w == "CD" || w == "CHDIR") {
    if (arg.empty()) {
      out(current_dir() + "\r\n");
      return true;
    }
    try {
      sys_.dos.change_directory(arg);
    } catch (const DosError&) {
      out("Invalid directory\r\n");
    }
    return true;
  }
  if (w == "SET") {
    auto eq = arg.find('=');
    if (arg.empty()) {
      for (const auto& name : env_order_)
        if (env_.count(name)) out(name + "=" + env_[name] + "\r\n");
    } else if (eq != std::string::npos) {
      std::string name = upper(arg.substr(0, eq));
      if (!env_.count(name)) env_order_.push_back(name);
      if (eq + 1 == arg.size()) env_.erase(name);
      else env_[name] = arg.substr(eq + 1);
    }
    return true;
  }
  return false;
}

std::vector<std::string> Interpreter::read_lines(const std::string& path) {
  std::string text;
  int h = sys_.dos.open(path, OpenMode{});
  uint8_t buf[4096];
  try {
    for (std::size_t n; (n = sys_.dos.read(h, buf)) > 0;) text.append(reinterpret_cast<char*>(buf), n);
  } catch (...) {
    sys_.dos.close(h);
    throw;
  }
  sys_.dos.close(h);
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\x1a') break;  // Ctrl-Z ends a batch file
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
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
  Chain next{first_path, first_rest};
  for (;;) {
    Batch batch;
    batch.args.push_back(next.path);
    for (auto& a : split_tail(next.rest)) batch.args.push_back(a);
    try {
      batch.lines = read_lines(next.path);
    } catch (const DosError&) {
      out("Batch file missing\r\n");
      return last_code_ = 1;
    }
    chain_.reset();
    for (const auto& raw : batch.lines) {
      run_batch_line(expand(raw, batch));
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
  if (path && upper(*path).size() >= 4 && upper(*path).substr(path->size() - 4) == ".BAT") {
    run_batch(*path, rest);  // control comes back here
    chain_.reset();
    return;
  }
  run_program(word, rest);
}

int Interpreter::run_program(const std::string& word, const std::string& rest) {
  auto path = find_program(word);
  if (!path) {
    not_found(word);
    return last_code_ = 1;
  }
  if (upper(*path).size() >= 4 && upper(*path).substr(path->size() - 4) == ".BAT") {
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
    last_code_ = 1;
  }
  return last_code_;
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

int Interpreter::run_line(const std::string& raw_line, bool echo_allowed) {
  std::string line = trim_left(raw_line);
  bool silent = false;
  if (!line.empty() && line[0] == '@') {
    silent = true;
    line = trim_left(line.substr(1));
  }
  if (line.empty() || line[0] == ':') return last_code_;
  if (echo_allowed && echo_ && !silent) out(current_dir() + ">" + line + "\r\n");
  auto [word, rest] = split_command(line);
  if (internal_command(word, rest)) return last_code_;
  return run_program(word, rest);
}

int Interpreter::run_command_line(const std::string& line) {
  try {
    return run_line(line, false);
  } catch (const BreakPressed& b) {
    show_break(b);
  } catch (const BatchTerminated&) {
  }
  return last_code_;
}

}  // namespace

int command_com_main(BuiltinContext& ctx) {
  std::string tail = trim_left(ctx.tail);
  Interpreter shell(ctx);
  if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c'))
    return shell.run_command_line(tail.substr(2));
  ctx.sys.dos.write_stdout("This command interpreter runs only COMMAND /C line.\r\n");
  return 0;
}

}  // namespace platform::builtin
