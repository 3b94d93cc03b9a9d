/*
 * Builds the background, status line and main window from the colour facts and the window layer.
 * Status texts come paired with span tables that say which stretches get the second colour, so a
 * text and its table must change together. Menus borrow the status line through show_status and
 * hand it back through restore_status, which also reselects their previous window.
 */
#include "install/screen/furniture.h"

namespace install::screen {

namespace {
const std::string shade(1, '\xB0');
std::string shades(int n) { return std::string(static_cast<std::size_t>(n), '\xB0'); }
}  // namespace

const int standard_status_spans[4] = {0, 14, 65, 13};
const int menu_legend_spans[4] = {0, 19, 44, 20};
// Pairs of start column and width, one for each run of three shade characters in the legend: the
// first run begins at column 13, right after SCROLL.
const int select_legend_spans[8] = {13, 3, 26, 3, 47, 3, 64, 3};
const int viewer_legend_spans[2] = {28, 25};

std::string shading_text() { return shades(98); }

// The text is 79 characters long, and the 78-column field drops the last shade. The words occupy
// columns 14 to 64, so the spans colour 0 to 13 and 65 to 77.
std::string standard_status_text() {
  return shades(14) + ">>         Press <Ctrl><Break> to Abort          <<" + shades(14);
}

std::string menu_legend_text() {
  return "< \x18\x19 > SCROLL" + shades(20) + "0 out of 0" + shades(21) + "<ENTER> SELECT";
}

std::string select_legend_text() {
  return "< \x18\x19 > SCROLL" + shades(3) + "0 out of 0" + shades(3) + "<ENTER> (UN)SELECT" + shades(3) +
         "<F10> CONTINUE" + shades(3) + "<ESC> ABORT";
}

std::string viewer_legend_text() {
  return "< \x18,\x19,\x1B,\x1A,PgUp,PgDn > Scroll" + shades(25) + "Press <ESC> or <F10> Exit";
}

SchemeColours scheme(const FactDb& db, int kind, SchemeColours fallback) {
  if (auto d = find_dbw(db, kind))
    return SchemeColours{static_cast<uint8_t>(d->attr), static_cast<uint8_t>(d->frame_attr)};
  return fallback;
}

// Needs a current window 80 columns wide inside, and more than last_row rows high.
void shade_rows(WindowLayer& windows, int last_row) {
  for (int r = last_row; r >= 0; --r) windows.write_field(r, 0, 80, shading_text());
}

// Works on row 0 only; a start without a width at the end of the table is ignored.
void mark_spans(WindowLayer& windows, uint8_t attr, std::span<const int> spans) {
  for (std::size_t i = 0; i + 1 < spans.size(); i += 2) windows.set_field_attr(0, spans[i], spans[i + 1], attr);
}

// Swaps foreground and background and keeps the bright bit, then lifts the text colour for
// contrast: 0x17 swaps to 0x71 and becomes 0x78. A black foreground becomes bright white, so 0x02
// gives 0x20 and then 0x2F, except that 0x70 is kept as plain reverse video.
uint8_t reverse_attr(uint8_t attr) {
  const int r = ((attr & 0x07) << 4) + ((attr & 0x70) >> 4) + (attr & 0x08);
  if (r == 0x70) return 0x70;
  if ((r & 0x0F) == 0) return static_cast<uint8_t>(r + 0x0F);
  return static_cast<uint8_t>(r + 0x07);
}

namespace {

void fill_status(Ui& ui, std::string_view text, std::span<const int> spans) {
  const uint8_t a3 = scheme(ui.db, 3, {0x70, 0x70}).attr;
  const uint8_t a4 = scheme(ui.db, 4, {0x70, 0x70}).attr;
  ui.windows.write_field(0, 0, 78, shading_text());
  ui.windows.set_field_attr(0, 0, 78, a3);
  ui.windows.write_field(0, 0, 78, text);
  mark_spans(ui.windows, a4, spans);
}

}  // namespace

StatusBefore show_status(Ui& ui, std::string_view text, std::span<const int> spans) {
  StatusBefore before;
  // Read before the status window is selected, otherwise the caller's window would be lost.
  before.window = ui.windows.current_window();
  ui.windows.select_window(window_no::status);
  before.text = ui.windows.window_text();
  fill_status(ui, text, spans);
  return before;
}

void restore_status(Ui& ui, int window) {
  ui.windows.select_window(window_no::status);
  fill_status(ui, standard_status_text(), standard_status_spans);
  ui.windows.select_window(window);
}

// Selecting in place leaves the stacking order and the hardware cursor alone; where another window
// covers the line, the new cells go into that window's saved area.
void put_standard_status_in_place(Ui& ui) {
  const int current = ui.windows.current_window();
  ui.windows.select_window_in_place(window_no::status);
  fill_status(ui, standard_status_text(), standard_status_spans);
  ui.windows.select_window_in_place(current);
}

// The shadow lies one row lower and two columns further right than the main window. It is opened
// uncleared so the characters beneath stay and only darken. Selecting it for recolouring brings it
// to the front, so the main window must be selected again last.
void open_main_windows(Ui& ui) {
  const SchemeColours box = scheme(ui.db, 5);
  WindowSpec shadow{window_no::main_shadow, shadow_attr, 0, "", 6, 7, 15, 70};
  shadow.clear = false;
  ui.windows.open_window(shadow);
  ui.windows.open_window(WindowSpec{window_no::main, box.attr, box.frame_attr, "Kelvo Install", 5, 5, 15, 70});
  ui.windows.select_window(window_no::main_shadow);
  ui.windows.recolour_window(shadow_attr);
  ui.windows.select_window(window_no::main);
}

void draw_title_frame(Ui& ui) {
  const uint8_t a3 = scheme(ui.db, 3).attr;
  const uint8_t a4 = scheme(ui.db, 4, {0x70, 0x70}).attr;
  ui.windows.open_window(WindowSpec{window_no::background, a4, 0, "", 0, 0, 25, 80});
  shade_rows(ui.windows, 24);
  ui.windows.open_window(WindowSpec{window_no::status, a3, 0, "", 23, 1, 1, 78});
  ui.windows.write_field(0, 0, 78, shading_text());
  ui.windows.set_field_attr(0, 0, 78, a4);
  open_main_windows(ui);
}

}  // namespace install::screen
