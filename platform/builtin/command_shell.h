#pragma once
// COMMAND.COM's interpreter, shared by its two files: the lines, batch files and
// programs (command_com.cpp) and the internal commands on files and drives
// (command_files.cpp).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/builtin/builtin.h"
#include "platform/builtin/line_input.h"

namespace platform::builtin::shell {

// What VER and $V show.
extern const char* const dos_version_text;

std::string upper(std::string s);
std::string trim_left(std::string_view s);
// A number with thousands separated by commas, as DIR and COPY show sizes.
std::string with_commas(uint64_t n);

// Thrown by the Ctrl-C hook: the command in hand is abandoned.
struct BreakPressed {
  bool after_program = false;  // a program had the Ctrl-C first, and its terminal showed it
};
// The user answered Y: every batch file of this interpreter ends.
struct BatchTerminated {};
// EXIT: the interpreter ends.
struct ShellExit {};

class Interpreter {
 public:
  // report_failure, when given, hears what could not be started and where it was looked for.
  explicit Interpreter(Services sys, std::function<void(const std::string&)> report_failure = nullptr);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // report_failure hears programs that were found but could not be started too (the PC
  // notes those of a program it starts itself; the first program has nobody above it).
  void report_start_failures() { report_start_failures_ = true; }
  // Runs the line of "/C line": a Ctrl-C ends it, and a Y ends its batch files.
  int run_command_line(const std::string& line);
  // Runs a batch file as DOS runs AUTOEXEC.BAT at boot.
  void run_startup_batch(const std::string& path);
  // The interactive prompt, until EXIT; the return code of the last program.
  int run_prompt();

 private:
  struct Batch {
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
  // A look at the keyboard between the steps of a long command: a Ctrl-C typed ends it
  // there (the Ctrl-C hook throws), as DOS's output to the screen checks for one.
  void check_break() { sys_.keyboard.peek_key(); }
  void not_found(const std::string& word);
  void read_environment();
  void set_variable(const std::string& name, const std::string& value);
  std::string current_dir();
  std::string prompt_text();
  std::string expand(const std::string& line, const Batch& batch);
  std::optional<std::string> find_program(const std::string& name);
  bool exists(const std::string& path);
  bool internal_command(const std::string& word, const std::string& rest);
  bool file_command(const std::string& word, const std::string& arg);
  int run_program(const std::string& word, const std::string& rest);
  int run_batch(const std::string& path, const std::string& rest);
  std::optional<std::string> read_batch_line(const std::string& path, uint32_t& offset);
  void clear_screen();
  void wait_any_key();
  bool ask_yes_no(const std::string& question);

  // The internal commands on files and drives (command_files.cpp).
  void dir(const std::string& arg);
  void type(const std::string& arg);
  void copy(const std::string& arg);
  void del(const std::string& arg);
  void ren(const std::string& arg);
  void on_directory(const std::string& arg, void (Dos::*operation)(const std::string&), const char* failure);
  void md(const std::string& arg);
  void rd(const std::string& arg);
  void vol(const std::string& arg);
  void volume_line(uint8_t drive);
  std::optional<uint8_t> drive_of(const std::string& path);
  std::string absolute_folder(const std::string& folder);
  std::string absolute_path(const std::string& path);
  bool is_directory(const std::string& path);
  std::string files_pattern(const std::string& arg, bool name_without_dot_is_any);
  bool copy_one(const std::string& from, const std::string& to);

  Services sys_;
  std::function<void(const std::string&)> report_failure_;
  bool report_start_failures_ = false;
  LineInput input_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> env_order_;
  bool echo_ = true;
  int last_code_ = 0;
  int batch_depth_ = 0;
  std::optional<Chain> chain_;  // a batch file named another: control passes to it
  BreakHandler kept_ctrl_c_;
};

}  // namespace platform::builtin::shell
