#pragma once
// The installer's fixed screen furniture: the shaded background, the status line
// and its texts, the main window with its drop shadow.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "install/screen/ui.h"

namespace install::screen {

namespace window_no {
inline constexpr int main = 2;
inline constexpr int main_shadow = 4;
inline constexpr int status = 7;
inline constexpr int critical_backdrop = 15;
inline constexpr int critical_box = 16;  // a number of its own: the dialog may come up over any window
inline constexpr int background = 25;
inline constexpr int menu_shadow = 27;
inline constexpr int unpack_backdrop = 52;
inline constexpr int unpack_band = 53;  // the archiver's output area
inline constexpr int menu = 81;
inline constexpr int copy_error = 90;
inline constexpr int progress = 95;
inline constexpr int progress_shadow = 96;
inline constexpr int readme = 98;
}  // namespace window_no

inline constexpr uint8_t shadow_attr = 0x08;

// 98 light-shade characters; a field cuts it to its width.
std::string shading_text();
std::string standard_status_text();
std::string menu_legend_text();
std::string select_legend_text();
std::string viewer_legend_text();
extern const int standard_status_spans[4];
extern const int menu_legend_spans[4];
extern const int select_legend_spans[8];
extern const int viewer_legend_spans[2];

void shade_rows(WindowLayer& windows, int last_row);
void mark_spans(WindowLayer& windows, uint8_t attr, std::span<const int> spans);
uint8_t reverse_attr(uint8_t attr);

struct StatusBefore {
  int window = 0;
  std::string text;
};
// Puts a text into the status line, leaving window 7 current.
StatusBefore show_status(Ui& ui, std::string_view text, std::span<const int> spans);
// Puts the standard status line back and makes the given window current.
void restore_status(Ui& ui, int window);

// The standard status line put into window 7 where it stands in the stack; the
// current window stays current and nothing is brought to the front.
void put_standard_status_in_place(Ui& ui);

// The title frame of start-up: background, status line, shadow and main window.
void draw_title_frame(Ui& ui);
// The main window and its shadow as the title frame opens them (also used to reopen them).
void open_main_windows(Ui& ui);

}  // namespace install::screen
