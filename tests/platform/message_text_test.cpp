#include "platform/console/message_text.h"

#include <gtest/gtest.h>

namespace {

using platform::console::wrap_words;

TEST(MessageText, WrapsAtBlanksToTheWidth) {
  struct Case {
    const char* text;
    int width;
    const char* wrapped;
  };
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
