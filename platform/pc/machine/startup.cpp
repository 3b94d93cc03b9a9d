/*
 * Takes a command from its argument list to its exit status. run_host_command parses the options,
 * answers --help and --version, loads script and profile, reserves the recording's file, boots the
 * PC and hands over to run_on_pc, which runs the program, ends the console and reports. Whatever
 * fails before the run gives exit_usage; a stopped script or an uncaught error during it has a
 * status of its own. From the boot on the Pc owns the chain of consoles, and Consoles keeps bare
 * pointers to its script and recording layers, good while that Pc lives.
 */
#include "platform/pc/machine/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/builtin/builtin.h"
#include "platform/console/headless_console.h"
#include "platform/console/key_script_console.h"
#include "platform/console/message_text.h"
#include "platform/console/recording_console.h"
#include "platform/console/terminal_console.h"
#include "platform/console/terminal_text.h"
#include "platform/pc/drives/made_files.h"
#include "platform/pc/drives/profile_warnings.h"
#include "platform/pc/host/endings.h"
#include "platform/pc/machine/pc.h"
#include "platform/pc/screen/screenshot.h"

#ifndef KELVO_VERSION
// Stands in when the build defines no version; --version prints it.
#define KELVO_VERSION "unknown"
#endif

namespace platform::pc {
namespace {

namespace fs = std::filesystem;

// The options that take a file, and where each goes.
struct FileOption {
  std::string_view name;
  // A pointer to the member to fill, so that the parser handles every option of the table in one
  // loop; a new file option needs a row here and a member in StartOptions.
  std::optional<fs::path> StartOptions::*into;
};
constexpr FileOption file_options[] = {
    {"--profile", &StartOptions::profile}, {"--keys", &StartOptions::keys}, {"--record", &StartOptions::record}};

struct FlagOption {
  std::string_view name;
  bool StartOptions::*into;
};
constexpr FlagOption flag_options[] = {{"--help", &StartOptions::help},
                                       {"--version", &StartOptions::version},
                                       {"--check-profile", &StartOptions::check_profile}};

void say(const HostCommand& command, const std::string& text) {
  console::print_message(stderr, command.name + ": " + text);
}

// A text of whole lines (the usage), wrapped as a message is.
void print_lines(std::FILE* out, std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  console::print_message(out, text);
}

// A script, its lines for the PC served by the PC it runs on.
struct Consoles {
  std::unique_ptr<console::Console> top;
  // Not owned: script and recording point into the chain that top holds, and stay good when top is
  // moved into the Pc. Null when the run has no such layer.
  console::KeyScriptConsole* script = nullptr;
  console::RecordingConsole* recording = nullptr;
  bool headless = false;
};

std::unique_ptr<console::Console> terminal_console() {
  try {
    return std::make_unique<console::TerminalConsole>();
  } catch (const std::runtime_error& e) {
    // With both ends on a terminal a key script would not cure the failure, so the error goes on
    // unchanged; otherwise the message gains the hint at --keys.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) throw;
    throw std::runtime_error(std::string(e.what()) + " (or a key script: --keys FILE)");
  }
}

// Builds the chain from the inside out: the terminal or headless console, then the key script over
// it, then the recorder outermost. Each layer owns the one below, so its bare pointer is taken
// before it is moved into the next.
Consoles make_consoles(const StartOptions& options, std::optional<console::KeyScript> script) {
  Consoles c;
  // Headless needs a script, as there is nobody to type, and it is enough that one of input and
  // output is no terminal. Without a script a missing terminal is an error from terminal_console.
  c.headless = script && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO));
  std::unique_ptr<console::Console> console;
  if (c.headless) console = std::make_unique<console::HeadlessConsole>();
  else console = terminal_console();
  if (script) {
    auto s = std::make_unique<console::KeyScriptConsole>(std::move(*script), std::move(console), !c.headless);
    c.script = s.get();
    console = std::move(s);
  }
  if (options.record) {
    auto r = std::make_unique<console::RecordingConsole>(std::move(console));
    c.recording = r.get();
    console = std::move(r);
  }
  c.top = std::move(console);
  return c;
}

// The recording's file, checked before the run (its folder must take a new file) and
// written whole at the end: a work file renamed into place. The work file is made
// where no file or link is (FILE.kelvo-work, else with a number), never through a
// link, and written down with the made files, so that a kill -9 leaves it to the next
// start to remove.
class RecordFile {
 public:
  explicit RecordFile(const fs::path& file) : file_(file), made_(made_files_record_folder()) {
    // Only a file is replaced: a folder, FIFO, device or link of that name stays as it is.
    struct stat st{};
    // lstat looks at the name itself, so a link is seen as a link and refused, whatever it points
    // to. A name that does not exist yet passes.
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw UsageError("cannot write the recording " + file.string() + ": it is " +
                       (S_ISDIR(st.st_mode) ? "a folder" : S_ISLNK(st.st_mode) ? "a link" : "no regular file"));
    std::error_code ec;
    const fs::path whole = fs::absolute(file, ec);  // the record names it from any folder
    const std::string base = (ec ? file : whole).string() + ".kelvo-work";
    // O_EXCL makes open fail on any name that exists, links included. Only that failure moves on
    // to the next name: for run.keys the tries are run.keys.kelvo-work, then run.keys.kelvo-work1,
    // up to run.keys.kelvo-work99. Any other error, such as a missing folder, would hit each name
    // alike and ends the loop.
    for (int n = 0; fd_ < 0 && n < work_names; ++n) {
      work_ = n == 0 ? base : base + std::to_string(n);
      fd_ = ::open(work_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0)
      throw UsageError("cannot write the recording " + file.string() + ": " +
                       (errno == EEXIST ? "every work name " + base + " to " + base + std::to_string(work_names - 1) +
                                              " is taken"
                                        : std::string(std::strerror(errno))));
    if (::fstat(fd_, &st) == 0) made_.add(work_, st);  // an ending by a signal removes it too
  }
  ~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
    // After a successful write the work name has been renamed away, and there is nothing of ours
    // under it to remove. In every other ending, a failed boot included, the unfinished file goes
    // here.
    if (!done_) ::unlink(work_.c_str());
    made_.forget(work_);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // False, with errno, when the script could not be put in place.
  bool write(const std::string& text) {
    // Empties what an earlier, failed write may have left, so that a shorter text has no old tail.
    if (::ftruncate(fd_, 0) != 0) return false;
    for (std::size_t done = 0; done < text.size();) {
      // pwrite may take fewer bytes than asked, so the loop goes on from the offset reached; an
      // interrupted call is repeated, and a call that writes nothing counts as a failure rather
      // than looping for ever.
      const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename, so the final name does not come to stand for a
    // half-written script; until the rename an older recording of that name stays whole.
    if (::fsync(fd_) != 0 || std::rename(work_.c_str(), file_.c_str()) != 0) return false;
    done_ = true;
    return true;
  }

 private:
  static constexpr int work_names = 100;
  fs::path file_;
  std::string work_;
  int fd_ = -1;
  MadeFiles made_;
  bool done_ = false;
};

// Runs the program on a booted PC; the exit status, with every report made.
int run_on_pc(const HostCommand& command, Pc& pc, Consoles& consoles, RecordFile* record,
              const StartOptions& options, const std::optional<fs::path>& profile_file) {
  int code = 0;
  std::string stop, uncaught;
  try {
    code = command.run(pc.services());
    // Lines left over after the program ended with its failure or termination are
    // said, but the program's ending is the status.
    if (consoles.script) try {
        consoles.script->check_finished();
      } catch (const console::ScriptStopped& e) {
        // Rethrown, this leaves the inner try and lands in the outer ScriptStopped handler, which
        // sets exit_script_stopped. So a program that ended well with script lines left over
        // counts as stopped, while one that failed keeps its own code and the leftover lines are
        // just reported.
        if (code == exit_done) throw;
        stop = e.what();
      }
  } catch (const console::ScriptStopped& e) {
    stop = e.what();
    code = exit_script_stopped;
  } catch (const std::exception& e) {
    uncaught = command.report_uncaught ? command.report_uncaught(e) : e.what();
    code = exit_uncaught;
    pc.screen().set_cursor({screen_rows - 1, 0});  // the report goes on a line of its own below the screen
  }
  // The console is ended before anything is printed, so that the messages below come after the
  // last screen and not into it.
  pc.shutdown();
  const std::string screen = console::screen_as_text(pc.screen());
  if (consoles.headless) {
    // Standard output gets the screen of a run that came to its own end; after a stop or an
    // uncaught error it goes to standard error with the report, and standard output stays free of
    // it.
    std::FILE* to = stop.empty() && uncaught.empty() ? stdout : stderr;
    std::fwrite(screen.data(), 1, screen.size(), to);
    std::fflush(to);
  } else if (!stop.empty() && !isatty(STDERR_FILENO)) {
    // The run had a terminal, but its errors go elsewhere: the screen at the stop is put there
    // too, so that a log shows where the script stood.
    std::fwrite(screen.data(), 1, screen.size(), stderr);
  }
  if (!uncaught.empty()) say(command, uncaught);
  if (!stop.empty()) say(command, stop);
  if (code != exit_done && command.explain_ending) {
    const std::string line = command.explain_ending(EndingFacts{code, pc, profile_file});
    if (!line.empty()) say(command, line);
  }
  for (const auto& note : pc.notes()) say(command, note);
  // Written however the program ended, so a failed run can be replayed too. A recording that
  // cannot be written is reported but leaves the exit status as it is.
  if (record && consoles.recording && !record->write(consoles.recording->script()))
    say(command, "cannot write the recording " + options.record->string() + ": " + std::strerror(errno));
  return code;
}

// The user's screenshot folder as --help names it: under ~ where it is there.
std::string shown_screenshot_folder() {
  const std::string folder = default_screenshot_folder().string();
  const char* home = std::getenv("HOME");
  // The slash keeps a mere common beginning from matching: with HOME=/home/u, /home/user/shots
  // stays as it is, while /home/u/shots becomes ~/shots, the cut leaving the slash in place.
  if (home && *home && folder.rfind(std::string(home) + "/", 0) == 0) return "~" + folder.substr(std::strlen(home));
  return folder;
}

std::string quoted_path(const fs::path& p) {
  const std::string s = p.string();
  // Quotes only where a blank or another of these characters needs them: /my disks/a is quoted,
  // /disks/a stays bare.
  return s.find_first_of(" \t#\"") == std::string::npos ? s : "\"" + s + "\"";
}

std::string medium_options(const Medium& m) {
  // Each option brings its own leading space, so the result is appended straight to the path and
  // is empty for a plain medium.
  return std::string(m.write_protected ? " write-protected" : "") + (m.unreadable ? " unreadable" : "") +
         (m.label.empty() ? "" : " label=" + quoted_path(m.label));
}

// --check-profile: the machine printed, and what would make a program fail on it on
// standard error. Nothing is written: the built-in machine's C: is made at its first run.
int check_machine(const HostCommand& command, const MachineProfile& profile, const std::optional<fs::path>& file) {
  if (!file) {
    // A copy, as the machine printed below must still show the drives dropped here.
    MachineProfile made_later = profile;  // C: may not be there yet
    std::erase_if(made_later.drives, [](const DriveSpec& d) {
      std::error_code ec;
      return d.kind == DriveKind::fixed && !fs::exists(d.fixed.folder, ec);
    });
    // An error thrown here reaches run_host_command, which reports it and gives exit_usage before
    // anything is printed.
    check_default_machine(made_later);
  }
  // Names in it go to the terminal: their controls escaped, as in every message.
  std::fputs(console::escaped_controls(describe_machine(profile, file)).c_str(), stdout);
  std::fflush(stdout);
  const std::vector<std::string> warnings = profile_warnings(profile);
  for (const auto& w : warnings) say(command, "warning: " + w);
  return warnings.empty() ? exit_done : exit_profile_warnings;
}

}  // namespace

StartOptions parse_start_options(const std::vector<std::string>& args) { return parse_start_options(args, HostCommand{}); }

// Each argument is offered to the flags, then to the file options, then to the command's own
// take_arguments; what none of them takes is a UsageError. The PC's options therefore win over a
// command's option of the same name.
StartOptions parse_start_options(const std::vector<std::string>& args, const HostCommand& command) {
  StartOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    for (const auto& f : flag_options)
      if (a == f.name) {
        o.*f.into = true;
        known = true;
      }
    for (const auto& f : file_options) {
      const std::string with_value = std::string(f.name) + "=";
      std::optional<std::string> value;
      if (a == f.name) {
        if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError(std::string(f.name) + " needs a file name");
        // Takes the next argument as the value whatever it looks like, and steps over it, so the
        // loop does not read it as an option.
        value = args[++i];
      } else if (a.rfind(with_value, 0) == 0) {
        // Only the first = divides: --keys=a=b names the file a=b.
        value = a.substr(with_value.size());
        if (value->empty()) throw UsageError(std::string(f.name) + " needs a file name");
      }
      if (!value) continue;
      // A second file would silently replace the first, so it is refused; a flag given twice just
      // sets the same bool again.
      if (o.*f.into) throw UsageError(std::string(f.name) + " is given twice");
      o.*f.into = fs::path(*value);
      known = true;
    }
    if (known) continue;
    if (command.take_arguments)
      if (const std::size_t taken = command.take_arguments(std::span<const std::string>(args).subspan(i))) {
        // The loop's own ++i adds the last step: three arguments taken at index 2 make i 4 here
        // and 5 for the next round.
        i += taken - 1;
        continue;
      }
    if (a.rfind("-", 0) == 0) throw UsageError("unknown option '" + a + "'");
    if (command.take_arguments) throw UsageError("unexpected argument '" + a + "'");
    throw UsageError("unexpected argument '" + a + "' (the program takes no arguments)");
  }
  return o;
}

// The command's pieces are set in without separators: arguments_usage has to bring its leading
// space, and arguments_help the newline at its end.
std::string usage_text(const HostCommand& command) {
  return "Usage: " + command.name + " [OPTION]..." + command.arguments_usage + "\n" + command.summary +
         "\n"
         "\n" + command.arguments_help +
         "  --profile FILE    the machine profile (as KELVO_PC names it); without either,\n"
         "                    $XDG_CONFIG_HOME/kelvo/pc.profile when it exists, else the built-in machine\n"
         "  --keys FILE       types the key script FILE into the PC's keyboard; with no terminal\n"
         "                    the run needs none and prints the last screen on standard output\n"
         "  --record FILE     writes what is typed as a key script that replays the run\n"
         "  --check-profile   prints the machine the profile describes and warns of what a\n"
         "                    program would fail on there (exit status 6), and exits; writes nothing\n"
         "  --help            prints this help, and exits\n"
         "  --version         prints the version, and exits\n"
         "\n"
         "Keys: as on a PC; Ctrl-C is the PC's Ctrl-Break, Ctrl-F4 (or Alt-D) puts the next\n"
         "diskette into the diskette drives, Ctrl-F5 takes a screenshot into the profile's\n"
         "screenshots folder, else " + shown_screenshot_folder() + ", Ctrl-F9 ends the x86\n"
         "program that runs.\n"
         "\n" + exit_status_text(command) +
         "\n"
         "See " + command.name + "(1) and kelvo-pc(5).\n";
}

// The lines for 4 and 5 appear only for a command that says what they mean. The numbers are
// written out here, so a changed exit constant must be changed in this text too.
std::string exit_status_text(const HostCommand& command) {
  return "Exit status:\n"
         "  0  " + command.done_means + "\n"
         "  1  an error the program did not catch (the line below the screen says which)\n"
         "  2  an option, the profile or the key script cannot be used\n"
         "  3  the key script stopped the run\n" +
         (command.failed_means.empty() ? "" : "  4  " + command.failed_means + "\n") +
         (command.terminated_means.empty() ? "" : "  5  " + command.terminated_means + "\n") +
         "  6  --check-profile: the machine works, but a program will fail on it\n";
}

// The order is --profile, then KELVO_PC, then the user's configuration folder; an empty variable
// counts as unset. A file named by the first two is returned without a look whether it exists, so
// a wrong name fails at loading instead of quietly giving the built-in machine. No value means
// that machine.
std::optional<fs::path> chosen_profile_file(const StartOptions& options) {
  if (options.profile) return options.profile;
  if (const char* file = std::getenv("KELVO_PC"); file && *file) return fs::path(file);
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) config = fs::path(home) / ".config";
  else return std::nullopt;
  const fs::path file = config / "kelvo" / "pc.profile";
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  return std::nullopt;
}

std::string describe_machine(const MachineProfile& p, const std::optional<fs::path>& file) {
  std::string out = "# the machine of " + (file ? file->string() : std::string("the built-in default profile")) + "\n";
  out += std::string("display ") + (p.display == Display::monochrome ? "monochrome" : "colour") + "\n";
  out += "diskette-drives " + std::to_string(p.diskette_drives) + "\n";
  out += "memory-kb " + std::to_string(p.conventional_memory_kb) + "\n";
  for (const auto& d : p.drives) {
    const std::string letter = std::string(1, d.letter) + ":";
    // Tests whether a figure is set, not whether it is above zero: a drive set to 0 free bytes
    // prints free=0.
    const std::string free = d.free_bytes ? " free=" + std::to_string(*d.free_bytes) : "";
    if (d.kind == DriveKind::fixed) {
      out += "drive " + letter + " " + quoted_path(d.fixed.folder) + medium_options(d.fixed) + free + "\n";
      continue;
    }
    for (const auto& m : d.diskettes)
      out += "diskette " + letter + " " + quoted_path(m.folder) + medium_options(m) + "\n";
    // The diskettes are counted from 0 inside and from 1 in the text, so index 0 prints as 1.
    out += "inserted " + letter + " " + (d.inserted ? std::to_string(*d.inserted + 1) : std::string("none")) + "\n";
  }
  for (const auto& [name, value] : p.environment) out += "env " + name + "=" + value + "\n";
  out += "start " + p.start_directory + "\n";
  if (!p.screenshots.empty()) out += "screenshots " + quoted_path(p.screenshots) + "\n";
  if (p.builtin_drive) {
    out += std::string("builtin-drive ") + *p.builtin_drive + ":   #";
    for (const auto& b : builtin::builtin_programs()) out += std::string(" ") + b.name;
    out += " in a folder made at start\n";
  } else {
    out += "builtin-drive none\n";
  }
  return out;
}

// A key script's requests, served from the PC's state and the screen. A screenshot
// that cannot be written stops the run (the console says at which line): the script
// asked for the file.
void serve_script_request(Pc& pc, const console::ScriptLine& line, const Video& screen) {
  // Takes the screen the script console hands over, not the PC's own, which may differ while
  // something else is shown. Other kinds of step are passed over.
  if (const auto* shot = std::get_if<console::ScreenshotStep>(&line.step)) pc.screenshot(shot->name, &screen);
}

int run_host_command(const HostCommand& command, int argc, char** argv) {
  StartOptions options;
  try {
    // Skips the command's name; with argc 0 there is none to skip, and the list is empty.
    options = parse_start_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), command);
  } catch (const UsageError& e) {
    say(command, std::string(e.what()) + " (try " + command.name + " --help)");
    return exit_usage;
  }
  if (options.help) {
    print_lines(stdout, usage_text(command));
    return 0;
  }
  if (options.version) {
    std::printf("%s (Kelvo PC) %s\n", command.name.c_str(), KELVO_VERSION);
    return 0;
  }
  // Declared outside the try because the run below still uses them. The Pc goes before the record
  // when the function ends, so the console is gone by the time an unwritten work file is removed.
  std::optional<console::KeyScript> script;
  std::optional<fs::path> file;
  std::unique_ptr<RecordFile> record;
  std::unique_ptr<Pc> pc;
  Consoles consoles;
  try {
    // Everything that can be wrong with the options is found before the program runs.
    if (options.keys) script = console::load_key_script(*options.keys);
    file = chosen_profile_file(options);
    MachineProfile profile = file ? load_profile(*file) : default_profile();
    // Leaves before drive C: is made, the work file opened or the PC booted, which is what keeps
    // --check-profile from writing.
    if (options.check_profile) return check_machine(command, profile, file);
    if (!file) {
      // Only the built-in machine has its C: made for it; the check comes after, when the folder
      // should be there.
      make_default_drive_c(profile);
      check_default_machine(profile);
    }
    // Before the boot, so that a name that cannot be written is reported while no terminal is
    // taken yet.
    if (options.record) record = std::make_unique<RecordFile>(*options.record);
    // boot_pc calls the lambda once its own folder is made. The chain moves into the Pc, while
    // consoles keeps the script and recording pointers and the headless mark for the run.
    pc = boot_pc(std::move(profile), [&] {
      consoles = make_consoles(options, std::move(script));
      return std::move(consoles.top);
    });
  } catch (const std::exception& e) {
    say(command, e.what());
    return exit_usage;
  }
  pc->add_pc_programs(command.pc_programs);
  // Set only now, since the handler needs the finished Pc, and before the run, as the script's
  // requests come during it. It holds pc by reference, which outlasts the run.
  if (consoles.script)
    consoles.script->on_request = [&](const console::ScriptLine& line, const Video& screen) {
      serve_script_request(*pc, line, screen);
    };
  return run_on_pc(command, *pc, consoles, record.get(), options, file);
}

}  // namespace platform::pc
