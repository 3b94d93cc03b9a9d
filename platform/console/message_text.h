#pragma once
// Messages the programs leave below their last screen (errors, the usage): wrapped
// at blanks to the terminal's width, so that no word is cut at the right edge.
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::console {

// Each line of the text wrapped at blanks to at most width columns (counted in
// characters, UTF-8 aware); a line that goes on is indented as its first line, or
// under the text after a gap of two blanks in its first half (a table of options);
// a word longer than a line stands whole on its own line. A width below 1 leaves the
// text as it is.
std::string wrap_words(std::string_view text, int width);

// Writes the message (its controls escaped, terminal_text.h) and a line feed to out, wrapped to the width of the terminal
// it goes to (80 columns when the terminal does not tell); unwrapped when out is no
// terminal, so that logs and scripts get each message on one line.
void print_message(std::FILE* out, const std::string& text);

}  // namespace platform::console
