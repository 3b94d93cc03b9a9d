#pragma once
// Text on its way to the user's terminal (messages, the title, the row below the
// screen) carries names from images, folders, profiles and key scripts: none of their
// bytes may reach the terminal as a control. Unsafe are the C0 controls, DEL, the C1
// controls raw (80h-9Fh) or given as UTF-8 (U+0080-U+009F), and every byte of broken
// UTF-8 (a terminal reading 8-bit controls could take it for one).
#include <string>
#include <string_view>

namespace platform::console {

// Each unsafe byte written as \xHH (a backslash stays as it is); a message's line
// feeds and tabs are kept.
std::string escaped_controls(std::string_view text);
// Each unsafe character replaced by one '?' (a C1 control as UTF-8 is one character).
std::string replaced_controls(std::string_view text);

}  // namespace platform::console
