/*
 * Checks how console text is prepared before it reaches a terminal. The first test feeds one text
 * and one width at a time to the word wrapper and compares the whole result, line feeds and
 * indents included. The others cover control characters: spelled out as visible escapes in
 * messages, turned into question marks in titles, and escaped on the way through a real stream.
 */
#include "platform/console/message_text.h"

#include <cstdio>
#include <string>

#include "platform/console/terminal_text.h"

#include <gtest/gtest.h>

namespace {

using platform::console::wrap_words;

TEST(MessageText, WrapsAtBlanksToTheWidth) {
  struct Case {
    const char* text;
    int width;
    const char* wrapped;
  };
  // A line may fill the width exactly: "exactly ten" is 11 characters and stays whole at 11. A
  // word longer than the width is never split, and width 0 turns wrapping off. In the 40-wide
  // option case the continuation is indented 17 columns, under "types".
  const Case cases[] = {
      {"install: the terminal type \"dumb\" cannot move the cursor", 30,
       "install: the terminal type\n\"dumb\" cannot move the cursor"},
      {"short", 80, "short"},
      {"exactly ten", 11, "exactly ten"},
      {"one two three", 7, "one two\nthree"},
      {"a /very/long/path/that/does/not/fit here", 10, "a\n/very/long/path/that/does/not/fit\nhere"},
      {"  --keys FILE  types the keys of FILE", 20, "  --keys FILE  types\n  the keys of FILE"},
      {"  --keys FILE  types the keys of FILE", 40, "  --keys FILE  types the keys of FILE"},
      {"  --keys FILE    types the keys of FILE into the keyboard", 40,
       "  --keys FILE    types the keys of FILE\n                 into the keyboard"},
      {"first line\nsecond line goes on", 12, "first line\nsecond line\ngoes on"},
      {"\nkelv: stopped: über ünd öl", 15, "\nkelv: stopped:\nüber ünd öl"},  // characters, not bytes
      {"no width", 0, "no width"},
      {"trailing   ", 5, "trailing"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.wrapped) << c.text << " at " << c.width;
}

}  // namespace

namespace {

// Names from images, folders and key scripts reach the user's terminal only as text.
TEST(TerminalText, ControlsRawOrAsUtf8AreEscapedInMessagesAndReplacedInTitles) {
  struct Case {
    const char* what;
    // A std::string, since one case holds a NUL and gives its length, 7, explicitly.
    std::string text, escaped, replaced;
  };
  // Literals are split after some hex escapes because "\x9b2" would read the 2 as another hex
  // digit. A C1 control in UTF-8 is escaped as two bytes but replaced by one question mark.
  const Case cases[] = {
      {"plain text and UTF-8 stay", "C:\\KELV \xE2\x96\x91 \xC3\xA9 \xC2\xA0", "C:\\KELV \xE2\x96\x91 \xC3\xA9 \xC2\xA0",
       "C:\\KELV \xE2\x96\x91 \xC3\xA9 \xC2\xA0"},
      {"an OSC title", "\x1b]2;PWNED\x07", "\\x1B]2;PWNED\\x07", "?]2;PWNED?"},
      {"raw C1 controls", "\x9c\x9b" "2J\x9d" "0;pwn", "\\x9C\\x9B2J\\x9D0;pwn", "??2J?0;pwn"},
      {"C1 controls as UTF-8", "\xC2\x9B" "2J\xC2\x85", "\\xC2\\x9B2J\\xC2\\x85", "?2J?"},
      {"DEL, NUL and a carriage return", std::string("a\x7f" "b\0c\rd", 7), "a\\x7Fb\\x00c\\x0Dd", "a?b?c?d"},
      {"line feeds and tabs of a message", "one\n\ttwo", "one\n\ttwo", "one??two"},
      {"broken UTF-8: each byte", "\xC3(\xE2\x96 \xF8\xED\xA0\x80", "\\xC3(\\xE2\\x96 \\xF8\\xED\\xA0\\x80", "?(?? ????"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::console::escaped_controls(c.text), c.escaped) << c.what;
    EXPECT_EQ(platform::console::replaced_controls(c.text), c.replaced) << c.what;
  }
}

TEST(TerminalText, MessagesGoOutEscaped) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  platform::console::print_message(f, "kelv: A:\\\x1b]2;PWNED\x07 is gone");
  // The stream was last written, so it must be repositioned before it is read.
  std::rewind(f);
  char buf[128] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  // The path's own backslash is not doubled: the first of the two comes from "A:\", the second
  // begins the escape. The closing line feed is added by the call.
  EXPECT_EQ(std::string(buf, n), "kelv: A:\\\\x1B]2;PWNED\\x07 is gone\n");
}

}  // namespace
