#pragma once
// What a child writes to its terminal, made safe for libvterm 0.1.4 (in UTF-8 mode)
// before it gets there. That version writes past its arrays on a control sequence of
// more than 16 parameters, reads before a string's start when the ESC and backslash
// that end a string come in two writes, and puts a string whole on its stack; huge
// numbers overflow its arithmetic, and its UTF-8 decoder writes past its array when a
// character it was given only in part is followed by more text. The filter follows
// libvterm's own parser state by state and passes every byte through as it stands,
// except that
//   - text is passed in whole UTF-8 characters: one begun is held until it is whole,
//     and a broken one (cut short, overlong, a surrogate, a stray byte) becomes
//     U+FFFD, which libvterm would mostly have shown for it anyway; so does a C1
//     control given as UTF-8 (U+0080-U+009F), which libvterm would draw as a glyph
//     of width -1 and crash on in insert mode or an erase (raw 8-bit C1 bytes are
//     stray bytes, as a UTF-8 terminal takes them); a DEL (which libvterm passes
//     over) after one that text follows, and before a combining character (so that
//     it is always read apart from the glyph it joins, whatever the cuts);
//   - a control sequence (ESC [) is held until it ends and then passed in one piece,
//     its numbers capped, at most 16 parameters (an SGR of more is split into several
//     SGRs at whole attributes, so that every attribute still takes effect);
//   - a string (ESC ] and ESC P) is held until it ends and then passed in one piece,
//     of at most string_bytes;
//   - a status request (DCS $q) libvterm cannot answer without crashing is dropped, and
//     so is a repetition (REP) of any glyph but an ASCII one;
//   - the control characters inside either are passed at once, as libvterm carries
//     them out at once, and NUL and DEL there are dropped, as libvterm ignores them.
// What libvterm shows for everything else is unchanged. The state is kept from one
// feed to the next, so a sequence may arrive in any number of pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pc {

class ChildOutputFilter {
 public:
  static constexpr std::size_t max_parameters = 16;         // libvterm's CSI_ARGS_MAX
  static constexpr std::size_t max_held_parameters = 256;   // more is junk: dropped
  static constexpr uint32_t largest_number = 99'999'999;    // far above any screen measure
  static constexpr std::size_t max_leader_bytes = 15;       // libvterm keeps no more
  static constexpr std::size_t max_intermediate_bytes = 15;
  static constexpr std::size_t string_bytes = 512;

  // Appends to out what libvterm may be given for these bytes.
  void feed(std::string_view bytes, std::string& out);

 private:
  enum class State { normal, escape, csi_leader, csi_args, csi_intermediate, string, escape_in_string };
  struct Parameter {
    bool missing = true;
    uint32_t value = 0;
    bool more = false;  // followed by ':' (a sub-parameter follows)
  };

  bool text_byte(unsigned char c, std::string& out);
  void escape_byte(unsigned char c, std::string& out);
  void csi_byte(unsigned char c, std::string& out);
  void string_byte(unsigned char c, std::string& out);
  void finish_string(std::string_view terminator, std::string& out);
  void start_csi();
  void finish_csi(unsigned char end, bool dispatched, std::string& out);
  void append_parameters(std::size_t from, std::size_t to, std::string& out) const;
  void append_sgr(std::string& out) const;

  State state_ = State::normal;
  std::string character_;       // the part of a UTF-8 character had so far
  std::size_t character_left_ = 0;
  unsigned char next_low_ = 0x80, next_high_ = 0xBF;  // what the next byte of it may be
  bool after_character_ = false;  // the last byte passed ends a UTF-8 character
  bool last_glyph_ascii_ = false;  // the last character shown is ASCII, of width 1
  std::string leader_, intermediates_;
  std::vector<Parameter> parameters_;
  char string_kind_ = 0;  // ']' or 'P'
  std::string string_;
};

}  // namespace platform::pc
