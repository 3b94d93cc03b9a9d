/*
 * Finds a built-in program by name in one fixed table, and cuts a command tail into argument
 * words.
 */
#include "platform/builtin/builtin.h"

namespace platform::builtin {

const std::vector<BuiltinProgram>& builtin_programs() {
  static const std::vector<BuiltinProgram> programs = {
      {"COMMAND.COM", command_com_main},
      {"LHA.EXE", lha_main},
  };
  return programs;
}

// The match is exact, case and extension included: "LHA.EXE" is found, "lha.exe" and "LHA" are
// not.
std::optional<BuiltinMain> find_builtin(std::string_view dos_name) {
  for (const auto& p : builtin_programs())
    if (dos_name == p.name) return p.main;
  return std::nullopt;
}

std::vector<std::string> split_tail(std::string_view tail) {
  std::vector<std::string> args;
  std::string current;
  for (char c : tail) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // Leading or repeated blanks add no empty argument: "  x  A.LZH" gives "x" and "A.LZH".
      if (!current.empty()) args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // A last word with no blank after it is still pending here.
  if (!current.empty()) args.push_back(current);
  return args;
}

}  // namespace platform::builtin
