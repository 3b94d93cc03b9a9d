#pragma once
// Expected screens that share a background: the rows a test gives stand over the rows of
// the background, so that each test writes out only the rows its screen changes.
#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// Rows of text from row `first` (0 to 24) on; a leading newline is dropped.
struct Rows {
  int first;
  std::string_view text;
};

// 25 rows of the light shade the installer covers the screen with.
std::string shaded_screen();
// The title frame "Kelvo Install" over the shade, its window empty.
std::string title_frame_screen();
// The background with the given rows put over it, as 25 lines.
std::string screen_with(const std::string& background, std::initializer_list<Rows> rows);

}  // namespace test_support
