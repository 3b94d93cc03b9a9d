#pragma once
// Programs the PC carries on drive Z:. They run inside the PC, on the same DOS and
// screen services as any DOS program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace platform::builtin {

struct BuiltinContext {
  Services sys;
  std::string tail;               // the command tail as DOS passes it
  std::vector<std::string> args;  // the tail split at blanks
  // Tells the PC what went wrong, for the line below its last screen (may be empty).
  std::function<void(const std::string&)> report_failure;
};

using BuiltinMain = int (*)(BuiltinContext&);

struct BuiltinProgram {
  const char* name;  // as on drive Z:, such as "COMMAND.COM"
  BuiltinMain main;
};

const std::vector<BuiltinProgram>& builtin_programs();
std::optional<BuiltinMain> find_builtin(std::string_view dos_name);

// The tail split at blanks and tabs, as DOS programs see their arguments.
std::vector<std::string> split_tail(std::string_view tail);

int command_com_main(BuiltinContext& ctx);

// COMMAND.COM as the PC's first program, as DOS starts it at boot: AUTOEXEC.BAT of the
// boot drive first (unless told not to), then the one line of /C or the prompt.
struct DosPromptStart {
  bool autoexec = true;
  std::optional<std::string> line;  // what follows /C
  // Hears what the line of /C could not start, and where it was looked for (may be empty).
  std::function<void(const std::string&)> report_failure = nullptr;
};
int run_dos_prompt(Services sys, const DosPromptStart& start);
// The boot drive: the first fixed drive (C: on) holding IO.SYS.
std::optional<uint8_t> boot_drive(Dos& dos);
int lha_main(BuiltinContext& ctx);

}  // namespace platform::builtin
