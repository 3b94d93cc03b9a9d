#include "platform/pc/screen/screen_picture.h"

#include <array>
#include <cstdio>
#include <optional>
#include <set>

#include "platform/console/cell_look.h"
#include "platform/cp437.h"

namespace platform::pc {
namespace {

constexpr int cw = picture_cell_width, ch = picture_cell_height;

// The sixteen colours of the PC's colour adapter.
constexpr std::array<const char*, 16> palette = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                                 "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                                 "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

console::CellLook look_of(const Video& screen, Cell cell) {
  return console::cell_look(cell.attr, screen.mode(), console::TerminalColours::sixteen);
}
const char* fg_of(const console::CellLook& l) { return palette[static_cast<std::size_t>(l.colours & 0x0F)]; }
const char* bg_of(const console::CellLook& l) { return palette[static_cast<std::size_t>((l.colours >> 4) & 0x07)]; }

// The arms of a line-drawing character (up, down, left, right): 0 none, 1 single, 2 double.
struct Arms {
  uint8_t ch;
  std::array<int, 4> arm;
};
constexpr Arms line_chars[] = {
    {0xB3, {1, 1, 0, 0}}, {0xB4, {1, 1, 1, 0}}, {0xB5, {1, 1, 2, 0}}, {0xB6, {2, 2, 1, 0}}, {0xB7, {0, 2, 1, 0}},
    {0xB8, {0, 1, 2, 0}}, {0xB9, {2, 2, 2, 0}}, {0xBA, {2, 2, 0, 0}}, {0xBB, {0, 2, 2, 0}}, {0xBC, {2, 0, 2, 0}},
    {0xBD, {2, 0, 1, 0}}, {0xBE, {1, 0, 2, 0}}, {0xBF, {0, 1, 1, 0}}, {0xC0, {1, 0, 0, 1}}, {0xC1, {1, 0, 1, 1}},
    {0xC2, {0, 1, 1, 1}}, {0xC3, {1, 1, 0, 1}}, {0xC4, {0, 0, 1, 1}}, {0xC5, {1, 1, 1, 1}}, {0xC6, {1, 1, 0, 2}},
    {0xC7, {2, 2, 0, 1}}, {0xC8, {2, 0, 0, 2}}, {0xC9, {0, 2, 0, 2}}, {0xCA, {2, 0, 2, 2}}, {0xCB, {0, 2, 2, 2}},
    {0xCC, {2, 2, 0, 2}}, {0xCD, {0, 0, 2, 2}}, {0xCE, {2, 2, 2, 2}}, {0xCF, {1, 0, 2, 2}}, {0xD0, {2, 0, 1, 1}},
    {0xD1, {0, 1, 2, 2}}, {0xD2, {0, 2, 1, 1}}, {0xD3, {2, 0, 0, 1}}, {0xD4, {1, 0, 0, 2}}, {0xD5, {0, 1, 0, 2}},
    {0xD6, {0, 2, 0, 1}}, {0xD7, {2, 2, 1, 1}}, {0xD8, {1, 1, 2, 2}}, {0xD9, {1, 0, 1, 0}}, {0xDA, {0, 1, 0, 1}},
};
const Arms* arms_of(uint8_t c) {
  for (const auto& a : line_chars)
    if (a.ch == c) return &a;
  return nullptr;
}

bool drawn_as_shape(uint8_t c) { return arms_of(c) || (c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF); }

// Rectangles, each joined to the one before where it continues it to the right in
// the same colour (a run of shading is one rectangle).
class Svg {
 public:
  void rect(int x, int y, int w, int h, const std::string& fill, bool blink, const std::string& extra = "") {
    if (w <= 0 || h <= 0) return;
    if (pending_ && extra.empty() && pending_->extra.empty() && pending_->y == y && pending_->h == h &&
        pending_->x + pending_->w == x && pending_->fill == fill && pending_->blink == blink) {
      pending_->w += w;
      return;
    }
    flush();
    pending_ = Rect{x, y, w, h, fill, blink, extra};
  }
  const std::string& text() {
    flush();
    return out_;
  }

 private:
  struct Rect {
    int x, y, w, h;
    std::string fill;
    bool blink;
    std::string extra;
  };
  void flush() {
    if (!pending_) return;
    const Rect& r = *pending_;
    out_ += "<rect x=\"" + std::to_string(r.x) + "\" y=\"" + std::to_string(r.y) + "\" width=\"" + std::to_string(r.w) +
            "\" height=\"" + std::to_string(r.h) + "\" fill=\"" + r.fill + "\"" + (r.blink ? " class=\"k\"" : "") + r.extra +
            "/>\n";
    pending_.reset();
  }
  std::optional<Rect> pending_;
  std::string out_;
};

constexpr int up = 0, down = 1, left = 2, right = 3;
constexpr int gap = 2;  // a double line's two strokes lie this far either side of the middle

// The lines of one line-drawing character. A single stroke is 2 units wide through the
// middle of the cell; a double line two such strokes. Where arms meet, each stroke
// ends where the strokes across it begin, so that corners, tees and crossings close.
void draw_lines(Svg& svg, int x0, int y0, const Arms& a, const char* fill, bool blink) {
  const std::array<int, 4>& arm = a.arm;
  for (int dir = 0; dir < 4; ++dir) {
    if (!arm[dir]) continue;
    const bool vertical = dir == up || dir == down;
    const int centre = vertical ? ch / 2 : cw / 2;            // along the arm
    const int middle = vertical ? cw / 2 : ch / 2;            // across it
    const int edge = (dir == up || dir == left) ? 0 : (vertical ? ch : cw);
    const int side_a = vertical ? left : up, side_b = vertical ? right : down;
    const int ahead = dir ^ 1;  // the opposite arm
    // Where a stroke at the offset across (towards side) stops short of the centre.
    auto stop = [&](int side) {
      int inner;
      if (arm[dir] == 1) {
        const bool doubled = arm[side_a] == 2 || arm[side_b] == 2;
        if (!doubled || arm[ahead]) inner = -1;                       // to the middle (a crossing passes through)
        else if (arm[side_a] == 2 && arm[side_b] == 2) inner = gap - 1;  // a tee: to the near stroke
        else inner = -gap - 1;                                          // a corner: to the far stroke
      } else if (arm[side] == 2) {
        inner = gap - 1;  // the double arm on this side: to its near stroke
      } else if (arm[side_a] == 1 || arm[side_b] == 1) {
        inner = -1;  // across a single line
      } else {
        inner = -gap - 1;  // round the outside
      }
      return inner;
    };
    const std::array<int, 2> offsets = {arm[dir] == 2 ? -gap : 0, arm[dir] == 2 ? gap : 0};
    for (int k = 0; k < (arm[dir] == 2 ? 2 : 1); ++k) {
      const int offset = offsets[static_cast<std::size_t>(k)];
      const int inner = stop(k == 0 ? side_a : side_b);
      int from, to;  // along the arm, in the cell
      if (edge == 0) {
        from = 0;
        to = centre - inner;
      } else {
        from = centre + inner;
        to = edge;
      }
      const int across = middle + offset - 1;
      if (vertical) svg.rect(x0 + across, y0 + from, 2, to - from, fill, blink);
      else svg.rect(x0 + from, y0 + across, to - from, 2, fill, blink);
    }
  }
}

// The shades as dot patterns in the foreground colour, one pattern per shade and colour.
std::string shade_id(uint8_t c, const char* fill) { return std::string("s") + std::to_string(c - 0xB0) + (fill + 1); }
// A 4x4 tile of 2x2 dots: one of four for the light shade, two for the medium, three for the dark.
std::string shade_pattern(uint8_t c, const char* fill) {
  static constexpr const char* dots[] = {
      "<rect width=\"2\" height=\"2\"/>",
      "<rect width=\"2\" height=\"2\"/><rect x=\"2\" y=\"2\" width=\"2\" height=\"2\"/>",
      "<rect width=\"4\" height=\"2\"/><rect y=\"2\" width=\"2\" height=\"2\"/>",
  };
  return "<pattern id=\"" + shade_id(c, fill) + "\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\"><g fill=\"" +
         fill + "\">" + dots[c - 0xB0] + "</g></pattern>\n";
}

void draw_shape(Svg& svg, std::set<std::string>& patterns, std::string& defs, int x, int y, uint8_t c, const char* fill,
                bool blink) {
  if (const Arms* a = arms_of(c)) return draw_lines(svg, x, y, *a, fill, blink);
  switch (c) {
    case 0xB0: case 0xB1: case 0xB2: {
      const std::string id = shade_id(c, fill);
      if (patterns.insert(id).second) defs += shade_pattern(c, fill);
      const std::string url = "url(#" + id + ")";
      return svg.rect(x, y, cw, ch, url, blink);
    }
    case 0xDB: return svg.rect(x, y, cw, ch, fill, blink);
    case 0xDC: return svg.rect(x, y + ch / 2, cw, ch / 2, fill, blink);
    case 0xDD: return svg.rect(x, y, cw / 2, ch, fill, blink);
    case 0xDE: return svg.rect(x + cw / 2, y, cw / 2, ch, fill, blink);
    case 0xDF: return svg.rect(x, y, cw, ch / 2, fill, blink);
    default: return;
  }
}

std::string xml_text(uint8_t c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return cp437_to_utf8(c);
  }
}

// One row's characters as text placed cell by cell; runs of one colour in a tspan,
// the characters drawn as shapes (and hidden cells) kept but not shown.
std::string row_text(const Video& screen, int r) {
  std::string xs;
  for (int c = 0; c < screen_cols; ++c) xs += (c ? " " : "") + std::to_string(c * cw);
  std::string out = "<text y=\"" + std::to_string(r * ch + 15) + "\" x=\"" + xs + "\">";
  std::string open_class;
  for (int c = 0; c < screen_cols; ++c) {
    const Cell cell = screen.cell(r, c);
    const auto look = look_of(screen, cell);
    std::string cls = look.blank || drawn_as_shape(cell.ch) ? "h" : std::string(fg_of(look) + 1) + (look.blink ? "k" : "");
    if (cls != open_class) {
      if (!open_class.empty()) out += "</tspan>";
      out += cls == "h" ? "<tspan class=\"h\">"
                        : "<tspan fill=\"" + std::string(fg_of(look)) + "\"" + (look.blink ? " class=\"k\"" : "") + ">";
      open_class = cls;
    }
    out += xml_text(cell.ch);
  }
  return out + "</tspan></text>\n";
}

}  // namespace

std::string screen_text(const Video& screen) {
  std::string out;
  for (int r = 0; r < screen_rows; ++r) {
    std::string line;
    for (int c = 0; c < screen_cols; ++c) line += cp437_to_utf8(screen.cell(r, c).ch);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string screen_svg(const Video& screen) {
  const int width = screen_cols * cw, height = screen_rows * ch;
  Svg back, shapes;
  std::set<std::string> patterns;
  std::string defs;
  back.rect(0, 0, width, height, palette[0], false);
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols;) {  // backgrounds in runs of one colour
      const char* bg = bg_of(look_of(screen, screen.cell(r, c)));
      int end = c + 1;
      while (end < screen_cols && bg_of(look_of(screen, screen.cell(r, end))) == bg) ++end;
      if (bg != palette[0]) back.rect(c * cw, r * ch, (end - c) * cw, ch, bg, false);
      c = end;
    }
    for (int c = 0; c < screen_cols; ++c) {
      const Cell cell = screen.cell(r, c);
      const auto look = look_of(screen, cell);
      if (look.blank) continue;
      draw_shape(shapes, patterns, defs, c * cw, r * ch, cell.ch, fg_of(look), look.blink);
      if (look.underline) shapes.rect(c * cw, r * ch + ch - 3, cw, 1, fg_of(look), look.blink);
    }
  }
  const CursorPos cur = screen.cursor();
  if (cur.row >= 0 && cur.row < screen_rows && cur.col >= 0 && cur.col < screen_cols)
    shapes.rect(cur.col * cw, cur.row * ch + ch - 3, cw, 2, fg_of(look_of(screen, screen.cell(cur.row, cur.col))), true,
                " id=\"cursor\"");
  std::string text;
  for (int r = 0; r < screen_rows; ++r) text += row_text(screen, r);
  const std::string size = std::to_string(width) + "\" height=\"" + std::to_string(height);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\" shape-rendering=\"crispEdges\">\n"
         "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Menlo,Consolas,monospace;font-size:16px;"
         "white-space:pre}.h{fill-opacity:0}.k{animation:k 1.07s step-end infinite}@keyframes k{50%{opacity:0}}</style>\n"
         "<defs>\n" + defs + "</defs>\n" + back.text() + shapes.text() + "<g xml:space=\"preserve\">\n" + text + "</g>\n</svg>\n";
}

}  // namespace platform::pc
