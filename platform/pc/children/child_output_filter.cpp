#include "platform/pc/children/child_output_filter.h"

#include <algorithm>
#include <utility>

namespace platform::pc {
namespace {

constexpr unsigned char esc = 0x1B, bel = 0x07, can = 0x18, sub = 0x1A, del = 0x7F;

bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The blocks holding every character libvterm's table calls combining (and more of
// their neighbours: a character given its own read needlessly loses nothing).
bool may_combine(uint32_t c) {
  static constexpr std::pair<uint32_t, uint32_t> blocks[] = {
      {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05C7},   {0x0600, 0x0605},   {0x0610, 0x061A},
      {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06ED},   {0x070F, 0x074A},   {0x07A6, 0x07B0},
      {0x07EB, 0x07F3},   {0x0816, 0x082D},   {0x0859, 0x085B},   {0x08D3, 0x08FF},   {0x0900, 0x0DFF},
      {0x0E31, 0x0E4E},   {0x0EB1, 0x0ECD},   {0x0F18, 0x0FFF},   {0x1000, 0x109F},   {0x1160, 0x11FF},
      {0x135D, 0x135F},   {0x1712, 0x1734},   {0x1752, 0x1773},   {0x17B4, 0x17DD},   {0x180B, 0x180F},
      {0x18A9, 0x18A9},   {0x1920, 0x193B},   {0x1A17, 0x1A1B},   {0x1A55, 0x1A7F},   {0x1AB0, 0x1AFF},
      {0x1B00, 0x1BF3},   {0x1C24, 0x1C37},   {0x1CD0, 0x1CF9},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
      {0x202A, 0x202E},   {0x2060, 0x206F},   {0x20D0, 0x20FF},   {0x2CEF, 0x2CF1},   {0x2D7F, 0x2D7F},
      {0x2DE0, 0x2DFF},   {0x302A, 0x302F},   {0x3099, 0x309A},   {0xA66F, 0xA69F},   {0xA6F0, 0xA6F1},
      {0xA802, 0xA82C},   {0xA880, 0xA8FF},   {0xA926, 0xA953},   {0xA980, 0xA9E5},   {0xAA29, 0xAAF6},
      {0xABE3, 0xABED},   {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A01, 0x10A3F},
      {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10F46, 0x10F50}, {0x11000, 0x11FFF}, {0x16AF0, 0x16AF4},
      {0x16B30, 0x16B36}, {0x16F4F, 0x16F92}, {0x1BC9D, 0x1BCA3}, {0x1D165, 0x1D1AD}, {0x1D242, 0x1D244},
      {0x1DA00, 0x1DAAF}, {0x1E000, 0x1E02A}, {0x1E130, 0x1E136}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6},
      {0x1E944, 0x1E94A}, {0xE0000, 0xE0FFF}};
  for (const auto& [first, last] : blocks)
    if (c >= first && c <= last) return true;
  return false;
}

uint32_t code_point(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  uint32_t c = utf8.size() == 2 ? lead & 0x1Fu : utf8.size() == 3 ? lead & 0x0Fu : lead & 0x07u;
  for (std::size_t i = 1; i < utf8.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
  return c;
}

}  // namespace

void ChildOutputFilter::feed(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (state_ == State::normal) {  // text and controls pass as they are; only ESC starts anything
      if ((c >= 0x80 || character_left_ > 0) && text_byte(c, out)) continue;
      // libvterm reads text after a UTF-8 character in the same write as UTF-8, past
      // the character set chosen for G0 (line drawing): a DEL, which it passes over,
      // gives that text its own read, as it has when it comes in a write of its own.
      if (after_character_ && c >= 0x20 && c < del) out += static_cast<char>(del);
      after_character_ = false;
      if (c == esc) {
        out += static_cast<char>(esc);
        state_ = State::escape;
        continue;
      }
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80 && bytes[end] != '\x1b') ++end;
      for (std::size_t k = end; k > i; --k) {
        const auto t = static_cast<unsigned char>(bytes[k - 1]);
        if (t >= 0x20 && t < del) {
          last_glyph_ascii_ = true;
          break;
        }
      }
      out.append(bytes.data() + i, end - i);
      i = end - 1;
      continue;
    }
    // What libvterm does with these before it looks at its state.
    if (c == 0 || c == del) continue;  // ignored everywhere
    if (c == can || c == sub) {        // cancels what is under way
      out += static_cast<char>(c);
      state_ = State::normal;
      continue;
    }
    if (c == esc) {
      if (state_ == State::string) {
        state_ = State::escape_in_string;
      } else {  // anything under way is given up
        out += static_cast<char>(esc);
        state_ = State::escape;
      }
      continue;
    }
    if (c < 0x20 && !(c == bel && state_ == State::string)) {
      out += static_cast<char>(c);  // carried out at once, whatever is under way
      continue;
    }
    switch (state_) {
      case State::escape: escape_byte(c, out); break;
      case State::string:
      case State::escape_in_string: string_byte(c, out); break;
      default: csi_byte(c, out); break;
    }
  }
}

// A byte of text that is or continues a UTF-8 character; false leaves an ASCII byte
// to the caller (once a character it cut short has been given as U+FFFD).
bool ChildOutputFilter::text_byte(unsigned char c, std::string& out) {
  if (character_left_ > 0) {
    if (c >= next_low_ && c <= next_high_) {
      character_ += static_cast<char>(c);
      next_low_ = 0x80;
      next_high_ = 0xBF;
      if (--character_left_ == 0) {
        // A C1 control given as UTF-8 (U+0080-U+009F) libvterm would take as a glyph of
        // width -1, which sends its insert and erase arithmetic out of the screen.
        const bool c1 = static_cast<unsigned char>(character_[0]) == 0xC2 && c < 0xA0;
        // libvterm joins a combining character to the glyph before it in the same read,
        // but drops it in a read of its own at the last column: in a read of its own
        // always, it comes out the same however the output was cut.
        if (!c1 && may_combine(code_point(character_))) out += static_cast<char>(del);
        out += c1 ? replacement : std::string_view(character_);
        after_character_ = true;
        last_glyph_ascii_ = false;
      }
      return true;
    }
    if (c == 0 || c == del) return true;  // libvterm passes over them, and so does the character
    out += replacement;
    after_character_ = true;
    last_glyph_ascii_ = false;
    character_left_ = 0;
  }
  if (c < 0x80) return false;
  character_.assign(1, static_cast<char>(c));
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    character_left_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    character_left_ = 2;
    if (c == 0xE0) next_low_ = 0xA0;   // shorter forms are overlong
    if (c == 0xED) next_high_ = 0x9F;  // beyond are the surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    character_left_ = 3;
    if (c == 0xF0) next_low_ = 0x90;
    if (c == 0xF4) next_high_ = 0x8F;  // beyond U+10FFFF
  } else {
    out += replacement;  // a stray continuation byte, or a byte that begins no character
    after_character_ = true;
    last_glyph_ascii_ = false;
  }
  return true;
}

// libvterm sits in its escape state for everything held: the ESC that started a
// sequence has been passed on, and what follows it comes when the sequence ends.
void ChildOutputFilter::escape_byte(unsigned char c, std::string& out) {
  if (c == '[') {
    start_csi();
    return;
  }
  if (c == ']' || c == 'P') {
    string_kind_ = static_cast<char>(c);
    string_.clear();
    state_ = State::string;
    return;
  }
  out += static_cast<char>(c);
  if (c >= 0x30 && c < 0x7F) state_ = State::normal;  // an escape sequence or C1 control ends here
  // An intermediate byte keeps the escape going; others libvterm passes over.
}

void ChildOutputFilter::string_byte(unsigned char c, std::string& out) {
  if (state_ == State::escape_in_string) {
    if (c == '\\') {
      finish_string("\x1b\\", out);
      return;
    }
    // Another byte after the ESC gives the string up and starts an escape sequence.
    out += static_cast<char>(esc);
    state_ = State::escape;
    escape_byte(c, out);
    return;
  }
  if (c == bel) {
    finish_string("\x07", out);
    return;
  }
  if (string_.size() < string_bytes) string_ += static_cast<char>(c);
}

// A status request (DCS $q) libvterm does not know it answers with a format that
// reads its length as the text's address: such a request is dropped, and a CAN takes
// libvterm out of the escape it waits in, with no effect of its own.
void ChildOutputFilter::finish_string(std::string_view terminator, std::string& out) {
  state_ = State::normal;
  if (string_kind_ == 'P' && string_.compare(0, 2, "$q") == 0) {
    const std::string_view asked = std::string_view(string_).substr(2);
    if (asked != "m" && asked != "r" && asked != "s" && asked != " q" && asked != "\"q") {
      out += static_cast<char>(can);
      return;
    }
  }
  out += string_kind_;
  out += string_;
  out += terminator;
}

void ChildOutputFilter::start_csi() {
  leader_.clear();
  intermediates_.clear();
  parameters_.clear();
  state_ = State::csi_leader;
}

void ChildOutputFilter::csi_byte(unsigned char c, std::string& out) {
  if (state_ == State::csi_leader) {
    if (c >= 0x3C && c <= 0x3F) {
      if (leader_.size() < max_leader_bytes) leader_ += static_cast<char>(c);
      return;
    }
    parameters_.push_back({});
    state_ = State::csi_args;
  }
  if (state_ == State::csi_args) {
    // Parameters past what is held are dropped, their digits with them.
    const bool held = parameters_.size() <= max_held_parameters;
    if (c >= '0' && c <= '9') {
      if (!held) return;
      Parameter& p = parameters_.back();
      p.missing = false;
      p.value = std::min<uint32_t>(largest_number, p.value * 10 + (c - '0'));  // value <= largest: no overflow
      return;
    }
    if (c == ':' || c == ';') {
      if (held) parameters_.back().more = c == ':';
      if (parameters_.size() <= max_held_parameters) parameters_.push_back({});
      return;
    }
    state_ = State::csi_intermediate;
  }
  if (is_intermediate(c)) {
    if (intermediates_.size() < max_intermediate_bytes) intermediates_ += static_cast<char>(c);
    return;
  }
  finish_csi(c, c >= 0x40 && c <= 0x7E, out);
}

void ChildOutputFilter::append_parameters(std::size_t from, std::size_t to, std::string& out) const {
  for (std::size_t k = from; k < to; ++k) {
    const Parameter& p = parameters_[k];
    if (!p.missing) out += std::to_string(p.value);
    if (k + 1 < to) out += p.more ? ':' : ';';
  }
}

// The parameters of an SGR in pieces of at most 16, each piece whole attributes: a
// parameter with its sub-parameters, and 38 or 48 with the colour that follows, as
// libvterm reads them.
void ChildOutputFilter::append_sgr(std::string& out) const {
  const std::size_t n = std::min(parameters_.size(), max_held_parameters);
  std::size_t piece_start = 0, at = 0;
  bool first = true;
  auto emit = [&](std::size_t from, std::size_t to) {
    if (!first) out += "\x1b[";
    append_parameters(from, to, out);
    out += 'm';
    first = false;
  };
  while (at < n) {
    std::size_t last = at;
    const Parameter& p = parameters_[at];
    if (!p.missing && (p.value == 38 || p.value == 48) && at + 1 < n) {
      const Parameter& palette = parameters_[at + 1];
      const std::size_t colour = palette.missing ? 0 : palette.value == 2 ? 3 : palette.value == 5 ? 1 : 0;
      last = std::min(n - 1, at + 1 + colour);
    }
    while (last + 1 < n && parameters_[last].more) ++last;
    const std::size_t attribute_end = last + 1;
    if (attribute_end - piece_start > max_parameters && at > piece_start) {
      emit(piece_start, at);
      piece_start = at;
    }
    if (attribute_end - piece_start > max_parameters) {  // one attribute too long for libvterm: cut
      emit(piece_start, piece_start + max_parameters);
      piece_start = attribute_end;
    }
    at = attribute_end;
  }
  if (piece_start < n || first) emit(piece_start, n);
}

void ChildOutputFilter::finish_csi(unsigned char end, bool dispatched, std::string& out) {
  // REP repeats the last glyph by its width: one of width 0 (a combining or zero-width
  // character, or none yet) loops for ever, a wide one at the last column writes past
  // the row. Only an ASCII glyph (width 1) is repeated; else a CAN ends the escape.
  if (dispatched && end == 'b' && leader_.empty() && intermediates_.empty() && !last_glyph_ascii_) {
    out += static_cast<char>(can);
    state_ = State::normal;
    return;
  }
  out += '[';
  if (dispatched && end == 'm' && leader_.empty() && intermediates_.empty()) {
    append_sgr(out);
  } else {
    out += leader_;
    append_parameters(0, std::min(parameters_.size(), max_parameters), out);
    out += intermediates_;
    out += static_cast<char>(end);  // a byte that ends it as invalid is taken by libvterm alike
  }
  state_ = State::normal;
}

}  // namespace platform::pc
