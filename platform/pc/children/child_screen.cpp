#include "platform/pc/children/child_screen.h"

#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <optional>

#include "platform/cp437.h"

namespace platform::pc {
namespace {

constexpr std::array<int, 8> ansi_of_dos = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 8> dos_of_ansi = {0, 4, 2, 6, 1, 5, 3, 7};  // the map is its own inverse

int ansi_index(int dos_colour) { return ansi_of_dos[static_cast<std::size_t>(dos_colour & 7)] + (dos_colour & 8); }

// A vterm colour as a DOS colour number; nothing for the default colour.
std::optional<int> dos_colour(const VTermScreen* screen, VTermColor c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::nullopt;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    int idx = c.indexed.idx;
    return dos_of_ansi[static_cast<std::size_t>(idx & 7)] + (idx & 8);
  }
  vterm_screen_convert_color_to_rgb(screen, &c);
  const int r = c.rgb.red > 127, g = c.rgb.green > 127, b = c.rgb.blue > 127;
  const int bright = (c.rgb.red + c.rgb.green + c.rgb.blue) > 3 * 170;
  return (b ? 1 : 0) | (g ? 2 : 0) | (r ? 4 : 0) | (bright ? 8 : 0);
}

void prefill(VTerm* vt, const TextScreen& screen) {
  std::string out = "\x1b[?7l";
  for (int r = 0; r < screen_rows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    int last = -1;
    for (int c = 0; c < screen_cols; ++c) {
      Cell cell = screen.cell(r, c);
      if (cell.attr != last) {
        out += "\x1b[0;38;5;" + std::to_string(ansi_index(cell.attr & 0x0F)) + ";48;5;" +
               std::to_string(ansi_index((cell.attr >> 4) & 0x07)) + ((cell.attr & 0x80) ? ";5" : "") + "m";
        last = cell.attr;
      }
      out += cp437_to_utf8(cell.ch == 0 ? ' ' : cell.ch);
    }
  }
  CursorPos cur = screen.cursor();
  out += "\x1b[?7h\x1b[0m\x1b[" + std::to_string(cur.row + 1) + ";" + std::to_string(cur.col + 1) + "H";
  vterm_input_write(vt, out.data(), out.size());
}

// Copies the terminal's cells to the screen. Text written in the default colours
// keeps the attribute the cell had before the child started, as DOS output does.
void copy_cells(VTerm* vt, TextScreen& screen, const std::vector<uint8_t>& base_attrs) {
  VTermScreen* vs = vterm_obtain_screen(vt);
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) {
      VTermScreenCell vc;
      if (!vterm_screen_get_cell(vs, VTermPos{r, c}, &vc)) continue;
      uint32_t cp = vc.chars[0];
      uint8_t ch = ' ';
      if (cp != 0 && cp != 0xFFFFFFFF) ch = unicode_to_cp437(cp).value_or('?');
      const uint8_t base = base_attrs[static_cast<std::size_t>(r * screen_cols + c)];
      int fg = dos_colour(vs, vc.fg, true).value_or(base & 0x0F);
      int bg = dos_colour(vs, vc.bg, false).value_or((base >> 4) & 0x07);
      if (vc.attrs.reverse) std::swap(fg, bg);
      uint8_t attr = static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4));
      if (vc.attrs.blink) attr |= 0x80;
      screen.set_cell(r, c, Cell{ch, attr});
    }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  screen.set_cursor({pos.row, pos.col});
}

// The terminal's answers to the child's queries; what it does not take is lost, as typed keys are.
void on_vterm_output(const char* s, size_t len, void* user) {
  const int fd = *static_cast<const int*>(user);
  while (len > 0) {
    const ssize_t n = ::write(fd, s, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace

ChildScreen::ChildScreen(const int& reply_fd) : reply_fd_(reply_fd), vt_(vterm_new(screen_rows, screen_cols)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, on_vterm_output, const_cast<int*>(&reply_fd_));
}

ChildScreen::~ChildScreen() { vterm_free(vt_); }

void ChildScreen::begin(TextScreen& screen) {
  screen_ = &screen;
  drawn_ = changed_ = false;
  filter_ = ChildOutputFilter{};  // a sequence the child before left unfinished is not this one's
}

void ChildScreen::write(std::string_view output) {
  if (output.empty()) return;
  if (!drawn_) take_screen();
  passed_.clear();
  filter_.feed(output, passed_);
  vterm_input_write(vt_, passed_.data(), passed_.size());
  changed_ = true;
}

void ChildScreen::update_cells() {
  if (!changed_) return;
  copy_cells(vt_, *screen_, base_attrs_);
  changed_ = false;
}

// The PC's screen into libvterm; its parser starts afresh at the first ESC written.
void ChildScreen::take_screen() {
  vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  base_attrs_.clear();
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) base_attrs_.push_back(screen_->cell(r, c).attr);
  prefill(vt_, *screen_);
  drawn_ = true;
}

}  // namespace platform::pc
