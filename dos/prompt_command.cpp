/*
 * Builds the host command that runs the DOS prompt, as callbacks around one start record the
 * caller owns. Argument parsing writes the record and the run callback hands it to the prompt, so
 * arguments must be taken before the command runs. A failure text travels the other way, from the
 * prompt's report to the explanation of the ending.
 */
#include "dos/prompt_command.h"

#include <memory>
#include <string>

#include "dos/pc_programs.h"

namespace kelvo_dos {
namespace {

using platform::pc::UsageError;

// /C and what follows it (the rest of the command line, words joined by blanks), or
// --no-autoexec; how many arguments were taken.
std::size_t take(platform::builtin::DosPromptStart& start, std::span<const std::string> args) {
  const std::string& a = args.front();
  if (a == "--no-autoexec") {
    start.autoexec = false;
    return 1;
  }
  if (a.size() >= 2 && a[0] == '/' && (a[1] == 'C' || a[1] == 'c')) {
    // The line may be joined to the switch or follow it: "/Cdir a" and "/C dir a" both give "dir
    // a", as no blank is put before a word while the line is empty.
    std::string line = a.substr(2);
    for (const auto& word : args.subspan(1)) line += (line.empty() ? "" : " ") + word;
    if (line.find_first_not_of(" \t") == std::string::npos) throw UsageError("/C needs a command line");
    if (line.find_first_of("\r\n") != std::string::npos) throw UsageError("the line of /C is one line");
    start.line = line;
    // Takes all the remaining arguments, so --no-autoexec works only before /C; after it, it is
    // part of the line.
    return args.size();
  }
  return 0;
}

}  // namespace

platform::pc::HostCommand prompt_command(platform::builtin::DosPromptStart& start) {
  platform::pc::HostCommand command;
  command.name = "kelvo-dos";
  command.summary =
      "A DOS prompt (COMMAND.COM) on the Kelvo PC in this terminal; INSTALL on the install\n"
      "diskette and KELV in C:\\KELV start the Kelvo installer and launcher.";
  // What the line of /C could not start, said below the last screen when its return
  // code is no success.
  auto failure = std::make_shared<std::string>();
  // Both callbacks share ownership of the string, so it outlives this function; a later report
  // replaces an earlier one.
  start.report_failure = [failure](const std::string& what) { *failure = what; };
  command.explain_ending = [failure](const platform::pc::EndingFacts& f) {
    return f.status != platform::pc::exit_done ? *failure : std::string();
  };
  command.run = [&start](platform::Services services) { return platform::builtin::run_dos_prompt(services, start); };
  command.report_uncaught = [](const std::exception& e) { return std::string("stopped: ") + e.what(); };
  command.done_means = "the prompt ended by EXIT; with /C, the line's own return code instead";
  command.pc_programs = pc_programs();
  command.take_arguments = [&start](std::span<const std::string> args) { return take(start, args); };
  command.arguments_usage = " [/C LINE]";
  command.arguments_help =
      "  /C LINE           runs the DOS command line LINE (the rest of the arguments) and exits\n"
      "                    with its return code; without it, the prompt runs until EXIT\n"
      "  --no-autoexec     does not run AUTOEXEC.BAT of the boot drive first\n";
  return command;
}

}  // namespace kelvo_dos
