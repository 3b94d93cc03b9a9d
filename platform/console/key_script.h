#pragma once
// Key scripts: the keys of a run written down in advance, as an emulator's autotype
// or an installer's answer file gives them. One line is one step:
//
//   # a comment (at the start of a line or after a blank); blank lines
//   wait "Welcome to Kelvo"   until the screen shows the text (30 s), or wait 60 "TEXT"
//   Enter                     a key by name, with Ctrl- Alt- Shift- before it; a single character
//   type "C:\KELV"            characters as typed
//   Ctrl-F4                   the PC's own keys too (Ctrl-C is Ctrl-Break)
//   screenshot welcome        the screen as welcome.svg and welcome.txt: right after a
//                             wait the screen that ended it, else the screen at the
//                             program's next look at the keyboard
//
// Texts are in double quotes; a quote inside is written twice (""), a backslash is
// itself. Parsing is a pure function of the text; every error names the line.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/console/console.h"

namespace platform::console {

inline constexpr int default_wait_s = 30;
inline constexpr int longest_wait_s = 24 * 60 * 60;
// A key script file is read up to this size.
inline constexpr std::size_t max_script_bytes = 1 << 20;

// Until a row of the screen holds the text.
struct WaitStep {
  std::string text;   // as written (UTF-8), for messages
  std::string cp437;  // as the screen holds it
  int timeout_s = default_wait_s;
  bool operator==(const WaitStep&) const = default;
};

// Keys given one at a time, each when the program reads the keyboard.
struct KeysStep {
  std::vector<Event> events;
  bool operator==(const KeysStep&) const = default;
};

// A screenshot of the screen as it is when the script reaches the line, into the
// PC's screenshot folder; the name is a plain file name without its extension.
struct ScreenshotStep {
  std::string name;
  bool operator==(const ScreenshotStep&) const = default;
};

// What a line does. Kinds other than waits and keys are requests to the PC (the
// console hands them on as they come up); a new kind is an alternative here and a row
// in the parser's table of line words.
using ScriptStep = std::variant<WaitStep, KeysStep, ScreenshotStep>;

struct ScriptLine {
  int line = 0;
  ScriptStep step;
};

struct KeyScript {
  std::string source;  // the file name, for messages
  std::vector<ScriptLine> lines;
  int last_line = 0;  // the number of lines the text has
};

class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws KeyScriptError "SOURCE:LINE: what is wrong".
KeyScript parse_key_script(std::string_view text, const std::string& source);
KeyScript load_key_script(const std::filesystem::path& file);

// A key by its script name ("Enter", "Ctrl-F4", "Alt-X", "a"); nothing for an unknown one.
std::optional<Event> key_of_name(std::string_view name);
// The script name of a key, the plain name where several give it; nothing when the
// language has none.
std::optional<std::string> name_of_key(const Event& e);
// A text in the script's quotes ("" for a quote inside).
std::string quoted_text(std::string_view text);

}  // namespace platform::console
