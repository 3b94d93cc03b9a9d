// INT 10h for the text modes 3 and 7, as a VGA's BIOS answers, over the PC's text screen.
#include <cstdio>

#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/data_area.h"

namespace platform::pc {

namespace {
constexpr uint32_t video_bios_segment_base = 0xC0000;

bool on_screen(CursorPos p) { return p.row >= 0 && p.row < screen_rows && p.col >= 0 && p.col < screen_cols; }

std::string graphics_note(uint8_t mode) {
  char text[64];
  std::snprintf(text, sizeof text, "needs graphics mode %02Xh, which this PC does not have", mode);
  return text;
}
}  // namespace

void Bios::write_video_data_area() {
  const uint8_t mode = screen_memory_.mode();
  const bool mono = mode == mode_mono_text;
  const uint8_t page = screen_memory_.visible_page();
  memory_.write8(data_area::video_mode, mode);
  memory_.write16(data_area::columns, screen_cols);
  memory_.write16(data_area::page_bytes, static_cast<uint16_t>(VideoMemory::page_bytes));
  memory_.write16(data_area::page_offset, static_cast<uint16_t>(page * VideoMemory::page_bytes));
  memory_.write8(data_area::active_page, page);
  memory_.write16(data_area::crtc_base, mono ? 0x3B4 : 0x3D4);
  memory_.write8(data_area::mode_control, 0x29);
  memory_.write8(data_area::palette, mono ? 0x00 : 0x30);
  memory_.write8(data_area::rows_minus_one, screen_rows - 1);
  memory_.write16(data_area::char_height, 16);
  memory_.write8(data_area::video_control, 0x60);
  memory_.write8(data_area::video_switches, mono ? 0x0B : 0x09);
  memory_.write8(data_area::vga_flags, 0x11);
  memory_.write8(data_area::display_combination, 0x0B);
  // The display bits of the equipment word follow the mode, as a VGA's mode set leaves them.
  uint16_t equipment = memory_.read16(data_area::equipment);
  equipment = static_cast<uint16_t>((equipment & ~0x30) | (mono ? 0x30 : 0x20));
  memory_.write16(data_area::equipment, equipment);
  crtc_.set_start(static_cast<uint16_t>(page * VideoMemory::page_bytes / 2));
}

CursorPos Bios::page_cursor(uint8_t page) const {
  const uint16_t word = memory_.read16(data_area::cursor_positions + 2u * (page & 7));
  return CursorPos{word >> 8, word & 0xFF};
}

// The data area keeps the position asked for even off the screen (a way to hide the
// cursor); the screen's cursor moves only to a place on it.
void Bios::set_page_cursor(uint8_t page, CursorPos pos) {
  memory_.write16(data_area::cursor_positions + 2u * (page & 7), static_cast<uint16_t>(pos.row << 8 | pos.col));
  if (page == screen_memory_.visible_page() && on_screen(pos)) video_.set_cursor(pos);
  if (page == screen_memory_.visible_page()) cursor_seen_ = video_.cursor();
}

void Bios::follow_screen() {
  if (screen_memory_.stale()) {
    screen_memory_.adopt();
    crtc_.reset(screen_memory_.mode());
    write_video_data_area();
  }
  if (video_.cursor() != cursor_seen_) {
    cursor_seen_ = video_.cursor();
    const uint8_t page = screen_memory_.visible_page();
    memory_.write16(data_area::cursor_positions + 2u * page,
                    static_cast<uint16_t>(cursor_seen_.row << 8 | cursor_seen_.col));
  }
}

Bios::Outcome Bios::set_mode(uint8_t requested) {
  const bool keep_cells = requested & 0x80;
  const uint8_t asked = requested & 0x7F;
  uint8_t mode = mode_colour_text;  // 40 columns (modes 0 and 1) are shown in 80
  if (asked == mode_mono_text) mode = mode_mono_text;
  else if (asked > 3) {
    ending_note_ = graphics_note(asked);
    return Outcome::end_program;
  }
  screen_memory_.set_mode(mode, !keep_cells);
  crtc_.reset(mode);
  colours_.reset();
  for (uint8_t page = 0; page < 8; ++page) set_page_cursor(page, CursorPos{});
  const uint16_t shape = mode == mode_mono_text ? data_area::mono_cursor_shape : data_area::colour_cursor_shape;
  memory_.write16(data_area::cursor_shape, shape);
  write_video_data_area();
  memory_.write8(data_area::video_control,
                 static_cast<uint8_t>((memory_.read8(data_area::video_control) & 0x7F) | (keep_cells ? 0x80 : 0)));
  return Outcome::handled;
}

void Bios::select_page(uint8_t page) {
  if (page >= screen_memory_.pages()) return;
  screen_memory_.select_page(page);
  write_video_data_area();
  const CursorPos pos = page_cursor(page);
  if (on_screen(pos)) video_.set_cursor(pos);
  cursor_seen_ = video_.cursor();
}

void Bios::scroll(const Registers& r, bool up) {
  const uint8_t page = screen_memory_.visible_page();
  const int top = r.cx >> 8, left = r.cx & 0xFF;
  const int bottom = std::min<int>(r.dx >> 8, screen_rows - 1), right = std::min<int>(r.dx & 0xFF, screen_cols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int lines = r.al() == 0 || r.al() > height ? height : r.al();
  const Cell blank{' ', static_cast<uint8_t>(r.bx >> 8)};
  for (int k = 0; k < height; ++k) {
    const int row = up ? top + k : bottom - k;
    const int from = up ? row + lines : row - lines;
    const bool moved = up ? from <= bottom : from >= top;
    for (int col = left; col <= right; ++col)
      screen_memory_.set_cell(page, row, col, moved ? screen_memory_.cell(page, from, col) : blank);
  }
}

// Functions 09h and 0Ah: count cells from the page's cursor on, row after row up to the
// page's end; the cursor stays.
void Bios::write_cells(uint8_t page, uint8_t ch, std::optional<uint8_t> attr, uint16_t count) {
  const CursorPos at = page_cursor(page);
  if (!on_screen(at)) return;
  for (int k = at.row * screen_cols + at.col; count > 0 && k < screen_rows * screen_cols; ++k, --count) {
    const int row = k / screen_cols, col = k % screen_cols;
    const Cell here = screen_memory_.cell(page, row, col);
    screen_memory_.set_cell(page, row, col, Cell{ch, attr.value_or(here.attr)});
  }
}

// Teletype output on any page; on the visible page without an attribute it is the
// screen's own, as DOS output is.
void Bios::teletype(uint8_t page, uint8_t ch, std::optional<uint8_t> attr) {
  if (page == screen_memory_.visible_page() && !attr) {
    video_.teletype(ch);
    follow_screen();
    return;
  }
  CursorPos at = page_cursor(page);
  if (!on_screen(at)) at = CursorPos{std::min(at.row, screen_rows - 1), std::min(at.col, screen_cols - 1)};
  bool line_feed = false;
  switch (ch) {
    case '\r': at.col = 0; break;
    case '\n': line_feed = true; break;
    case '\b':
      if (at.col > 0) --at.col;
      break;
    case 0x07: machine_.beep(); break;
    default: {
      const Cell here = screen_memory_.cell(page, at.row, at.col);
      screen_memory_.set_cell(page, at.row, at.col, Cell{ch, attr.value_or(here.attr)});
      if (++at.col >= screen_cols) {
        at.col = 0;
        line_feed = true;
      }
    }
  }
  if (line_feed && ++at.row >= screen_rows) {
    at.row = screen_rows - 1;
    const Cell last = screen_memory_.cell(page, at.row, at.col);
    for (int row = 0; row < screen_rows; ++row)
      for (int col = 0; col < screen_cols; ++col)
        screen_memory_.set_cell(page, row, col,
                                row + 1 < screen_rows ? screen_memory_.cell(page, row + 1, col) : Cell{' ', last.attr});
  }
  set_page_cursor(page, at);
}

// Function 13h: ES:BP holds CX characters (AL bit 1: each followed by its attribute,
// else all in BL), written from DH,DL on page BH; AL bit 0 leaves the cursor after them.
void Bios::write_string(Registers& r) {
  const uint8_t page = static_cast<uint8_t>(r.bx >> 8);
  if (page >= screen_memory_.pages()) return;
  const CursorPos saved = page_cursor(page);
  set_page_cursor(page, CursorPos{r.dx >> 8, r.dx & 0xFF});
  const bool with_attrs = r.al() & 2;
  uint16_t offset = r.bp;
  for (uint16_t k = 0; k < r.cx; ++k) {
    const uint8_t ch = memory_.read8(RealModeMemory::linear(r.es, offset++));
    uint8_t attr = static_cast<uint8_t>(r.bx);
    if (with_attrs) attr = memory_.read8(RealModeMemory::linear(r.es, offset++));
    teletype(page, ch, attr);
  }
  if (!(r.al() & 1)) set_page_cursor(page, saved);
}

// AH=10h: the palette registers and the DAC; the screen's colours stay the console's.
void Bios::palette_service(Registers& r) {
  const uint8_t bl = static_cast<uint8_t>(r.bx), bh = static_cast<uint8_t>(r.bx >> 8);
  const auto table = [&r](uint16_t k) { return RealModeMemory::linear(r.es, static_cast<uint16_t>(r.dx + k)); };
  switch (r.al()) {
    case 0x00:
      if (bl < 16) colours_.palette[bl] = bh;
      break;
    case 0x01: colours_.overscan = bh; break;
    case 0x02:
      for (uint16_t k = 0; k < 16; ++k) colours_.palette[k] = memory_.read8(table(k));
      colours_.overscan = memory_.read8(table(16));
      break;
    case 0x03: {  // BL 0: bright backgrounds, 1: blinking
      const uint8_t control = memory_.read8(data_area::mode_control);
      memory_.write8(data_area::mode_control, static_cast<uint8_t>(bl ? control | 0x20 : control & ~0x20));
      break;
    }
    case 0x07:
      if (bl < 16) r.bx = static_cast<uint16_t>(colours_.palette[bl] << 8 | bl);
      break;
    case 0x08: r.bx = static_cast<uint16_t>(colours_.overscan << 8 | bl); break;
    case 0x09:
      for (uint16_t k = 0; k < 16; ++k) memory_.write8(table(k), colours_.palette[k]);
      memory_.write8(table(16), colours_.overscan);
      break;
    case 0x10:
      colours_.dac[bl] = {static_cast<uint8_t>((r.dx >> 8) & 0x3F), static_cast<uint8_t>((r.cx >> 8) & 0x3F),
                          static_cast<uint8_t>(r.cx & 0x3F)};
      break;
    case 0x12:
      for (uint16_t k = 0; k < r.cx && r.bx + k < 256; ++k)
        for (uint16_t part = 0; part < 3; ++part)
          colours_.dac[r.bx + k][part] = memory_.read8(table(static_cast<uint16_t>(3 * k + part))) & 0x3F;
      break;
    case 0x15: {
      const auto& c = colours_.dac[bl];
      r.dx = static_cast<uint16_t>((c[0] << 8) | (r.dx & 0xFF));
      r.cx = static_cast<uint16_t>(c[1] << 8 | c[2]);
      break;
    }
    case 0x17:
      for (uint16_t k = 0; k < r.cx && r.bx + k < 256; ++k)
        for (uint16_t part = 0; part < 3; ++part)
          memory_.write8(table(static_cast<uint16_t>(3 * k + part)), colours_.dac[r.bx + k][part]);
      break;
    case 0x18: colours_.pel_mask = bl; break;
    case 0x19: r.bx = static_cast<uint16_t>((r.bx & 0xFF00) | colours_.pel_mask); break;
    case 0x1A: r.bx = 0; break;  // colour page state: paging mode 0, page 0
    default: break;
  }
}

Bios::Outcome Bios::video_service(Registers& r) {
  follow_screen();
  const uint8_t page = static_cast<uint8_t>(r.bx >> 8);
  switch (r.ah()) {
    case 0x00: return set_mode(r.al());
    case 0x01:  // CH start line (bit 5: hidden), CL end line
      memory_.write16(data_area::cursor_shape, r.cx);
      crtc_.set_cursor_shape(static_cast<uint8_t>(r.cx >> 8), static_cast<uint8_t>(r.cx));
      break;
    case 0x02: set_page_cursor(page & 7, CursorPos{r.dx >> 8, r.dx & 0xFF}); break;
    case 0x03: {
      const CursorPos at = page_cursor(page);
      r.dx = static_cast<uint16_t>(at.row << 8 | at.col);
      r.cx = memory_.read16(data_area::cursor_shape);
      break;
    }
    case 0x04: r.set_ah(0); break;  // no light pen
    case 0x05: select_page(r.al()); break;
    case 0x06: scroll(r, true); break;
    case 0x07: scroll(r, false); break;
    case 0x08: {
      const CursorPos at = page_cursor(page);
      const Cell c = screen_memory_.cell(page, at.row, at.col);
      r.ax = static_cast<uint16_t>(c.attr << 8 | c.ch);
      break;
    }
    case 0x09: write_cells(page, r.al(), static_cast<uint8_t>(r.bx), r.cx); break;
    case 0x0A: write_cells(page, r.al(), std::nullopt, r.cx); break;
    case 0x0B:  // the border colour (BH 0); CGA palettes have no meaning in text
      if (page == 0) colours_.overscan = static_cast<uint8_t>(r.bx & 0x1F);
      break;
    case 0x0D: r.set_al(0); break;  // pixels: nothing to read in a text mode
    case 0x0E: teletype(screen_memory_.visible_page(), r.al()); break;
    case 0x0F:
      r.set_al(memory_.read8(data_area::video_mode));
      r.set_ah(static_cast<uint8_t>(memory_.read16(data_area::columns)));
      r.bx = static_cast<uint16_t>((memory_.read8(data_area::active_page) << 8) | (r.bx & 0xFF));
      break;
    case 0x10: palette_service(r); break;
    case 0x11:  // fonts: loading one leaves 25 rows; 30h tells of the 8x16 font
      if (r.al() == 0x30) {
        r.cx = 16;
        r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | (screen_rows - 1));
        r.es = static_cast<uint16_t>(video_bios_segment_base >> 4);
        r.bp = 0;
      }
      break;
    case 0x12:
      if ((r.bx & 0xFF) == 0x10) {  // the adapter: colour or mono, 256 KB, its switches
        const bool mono = screen_memory_.mode() == mode_mono_text;
        r.bx = static_cast<uint16_t>((mono ? 0x0100 : 0x0000) | 0x03);
        r.cx = mono ? 0x000B : 0x0009;
      } else if ((r.bx & 0xFF) >= 0x30 && (r.bx & 0xFF) <= 0x36) {
        r.set_al(0x12);  // supported
      }
      break;
    case 0x13: write_string(r); break;
    case 0x1A:
      if (r.al() <= 1) {  // the display combination: a VGA, nothing beside it
        if (r.al() == 0) r.bx = screen_memory_.mode() == mode_mono_text ? 0x0007 : 0x0008;
        r.set_al(0x1A);
      }
      break;
    default: break;  // as a BIOS leaves a function it does not have: registers unchanged
  }
  return Outcome::handled;
}

}  // namespace platform::pc
