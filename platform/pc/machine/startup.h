#pragma once
// The PC's start-up, shared by the host commands that run a DOS program on it: the
// host options (read before the program runs; the program itself still sees only its
// command tail and environment), the machine profile, the console (a terminal, a key
// script over it, or no terminal at all), and the reports below the last screen.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/builtin/builtin.h"
#include "platform/console/key_script.h"
#include "platform/pc/drives/profile.h"
#include "platform/services.h"

namespace platform::pc {

class Pc;

// What the PC knows when a program has ended, for the line below the last screen.
struct EndingFacts {
  int status;  // the exit status the program's run gave
  const Pc& pc;
  const std::optional<std::filesystem::path>& profile_file;  // none: the built-in machine
};

// A DOS program as a host command.
struct HostCommand {
  std::string name;     // the command's name, before every message: "kelvo-install"
  std::string summary;  // what it does, for --help
  std::function<int(Services)> run;  // its exit status: 0, exit_failed or exit_terminated
  // The line for an error no step of the program caught.
  std::function<std::string(const std::exception&)> report_uncaught;
  // The line below the last screen for an ending that is no success (empty: none).
  std::function<std::string(const EndingFacts&)> explain_ending = nullptr;
  // What exit_done, exit_failed and exit_terminated mean for this program, for --help
  // (empty: the program does not end that way).
  std::string done_means = "done";
  std::string failed_means = {};
  std::string terminated_means = {};
  // Programs of the PC the command carries, for the files that name them.
  std::vector<builtin::BuiltinProgram> pc_programs = {};
  // The command's own arguments beside the PC's options: given the arguments from one
  // the PC does not know on, how many it takes (0: it is no argument of the command).
  // Throws UsageError for one it cannot use.
  std::function<std::size_t(std::span<const std::string>)> take_arguments = {};
  std::string arguments_usage = {};  // after [OPTION]... in the usage line: " [/C LINE]"
  std::string arguments_help = {};  // their lines in --help, before the PC's options
};

struct StartOptions {
  bool help = false, version = false, check_profile = false;
  std::optional<std::filesystem::path> profile, keys, record;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exit statuses of every host command on the PC. The DOS program's own ending (its
// screen) stays as it is; the status tells a script how the run went.
inline constexpr int exit_done = 0;        // the program did what it is for
inline constexpr int exit_uncaught = 1;    // an error no step of the program caught
inline constexpr int exit_usage = 2;       // an option, the profile or the key script cannot be used
inline constexpr int exit_script_stopped = 3;  // a wait of the key script failed, or it ran out
inline constexpr int exit_failed = 4;      // the program ended with its failure screen
inline constexpr int exit_terminated = 5;  // the user ended it (Esc, Ctrl-Break, Stop at a disk error)
inline constexpr int exit_profile_warnings = 6;  // --check-profile: usable, but a program will fail on it

// The exit statuses as --help and the messages word them.
std::string exit_status_text(const HostCommand& command);

// The options of a command line (without the command). Throws UsageError.
StartOptions parse_start_options(const std::vector<std::string>& args);
// The same with the command's own arguments taken where the command takes them.
StartOptions parse_start_options(const std::vector<std::string>& args, const HostCommand& command);
std::string usage_text(const HostCommand& command);

// The profile file the options and the environment name: --profile, KELVO_PC, the
// user's $XDG_CONFIG_HOME/kelvo/pc.profile (~/.config/...) when it exists; nothing
// for the built-in machine.
std::optional<std::filesystem::path> chosen_profile_file(const StartOptions& options);
// The machine a profile describes, as --check-profile prints it.
std::string describe_machine(const MachineProfile& profile, const std::optional<std::filesystem::path>& file);

// Where a key script asks the PC for something: the lines that are neither waits nor keys.
void serve_script_request(Pc& pc, const console::ScriptLine& line, const Video& screen);

// Everything from the command line to the exit status.
int run_host_command(const HostCommand& command, int argc, char** argv);

}  // namespace platform::pc
