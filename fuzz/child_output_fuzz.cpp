// Fuzz target: what a child writes to its terminal, through the PC's path into the
// cells (the output filter, libvterm, the cells drawn from it over a screen that
// already holds text). The first byte chooses how the output is cut into writes; the
// rest is the output. What must hold:
//   - nothing crashes, nothing reads or writes out of bounds (libvterm included when
//     the build has it instrumented);
//   - what reaches libvterm has no control sequence of more than 16 parameters, no
//     number longer than the filter's largest, no string longer than its bound;
//   - the filter passes on the same however the output is cut, and so the screen and
//     cursor come out the same (libvterm alone draws a broken UTF-8 character
//     differently when it is split between writes: the filter gives it whole ones).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/pc/children/child_output_filter.h"
#include "platform/pc/children/child_screen.h"
#include "platform/pc/screen/text_screen.h"

namespace {

using platform::pc::ChildOutputFilter;

#define require(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

// Follows what the filter passes on closely enough to measure its sequences.
class Measure {
 public:
  void check(std::string_view out) {
    for (const char ch : out) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == 0x1B) {
        state_ = in_string_ ? State::string_escape : State::escape;
        continue;
      }
      if (c == 0x18 || c == 0x1A) {  // CAN and SUB end whatever is under way
        state_ = State::normal;
        in_string_ = false;
        continue;
      }
      switch (state_) {
        case State::normal: break;
        case State::escape:
          if (c == '[') start(State::csi);
          else if (c == ']' || c == 'P') start(State::string);
          else if (c >= 0x30 && c < 0x7F) state_ = State::normal;
          break;
        case State::csi:
          if (c < 0x20) break;  // a control, carried out inside it
          if (c >= 0x20 && c <= 0x2F) {
            after_intermediate_ = true;
          } else if (!after_intermediate_ && c >= '0' && c <= '9') {
            require(++digits_ <= 8);
            parameters_seen_ = true;
          } else if (!after_intermediate_ && (c == ';' || c == ':')) {
            digits_ = 0;
            parameters_seen_ = true;
            require(++separators_ < ChildOutputFilter::max_parameters);
          } else if (after_intermediate_ || parameters_seen_ || c < 0x3C || c > 0x3F) {
            state_ = State::normal;  // its final byte, or one that ends it as invalid
          }
          break;
        case State::string:
        case State::string_escape:
          if (c == 0x07 || (state_ == State::string_escape && c == '\\')) {
            state_ = State::normal;
            in_string_ = false;
          } else {
            require(++string_bytes_ <= ChildOutputFilter::string_bytes);
            state_ = State::string;
          }
          break;
      }
    }
    // A string is passed on whole, in one write.
    require(!in_string_);
  }

 private:
  enum class State { normal, escape, csi, string, string_escape };
  void start(State s) {
    state_ = s;
    digits_ = separators_ = string_bytes_ = 0;
    after_intermediate_ = parameters_seen_ = false;
    in_string_ = s == State::string;
  }
  State state_ = State::normal;
  bool in_string_ = false, after_intermediate_ = false, parameters_seen_ = false;
  std::size_t digits_ = 0, separators_ = 0, string_bytes_ = 0;
};

void fill(platform::pc::TextScreen& screen) {
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c)
      screen.set_cell(r, c, platform::Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(0x17 + r)});
  screen.set_cursor({12, 40});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 17 + 1;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  const int no_replies = -1;  // the terminal's answers to the child go nowhere

  platform::pc::TextScreen whole_screen(platform::mode_colour_text), cut_screen(platform::mode_colour_text);
  fill(whole_screen);
  fill(cut_screen);
  platform::pc::ChildScreen whole(no_replies), cut(no_replies);
  whole.begin(whole_screen);
  cut.begin(cut_screen);
  // The PC reads at most 16 KB of a child's output at a time (libvterm puts a whole
  // write's text on its stack): the whole output goes in those reads.
  constexpr std::size_t pc_read = 16384;
  for (std::size_t at = 0; at < output.size(); at += pc_read) whole.write(output.substr(at, pc_read));
  ChildOutputFilter whole_filter, cut_filter;
  std::string whole_passed, cut_passed;
  whole_filter.feed(output, whole_passed);
  Measure measure;
  for (std::size_t at = 0; at < output.size(); at += piece) {
    const std::string_view part = output.substr(at, piece);
    cut.write(part);
    const std::size_t before = cut_passed.size();
    cut_filter.feed(part, cut_passed);
    measure.check(std::string_view(cut_passed).substr(before));
  }
  require(whole_passed == cut_passed);
  whole.update_cells();
  cut.update_cells();
  for (int r = 0; r < platform::screen_rows; ++r)
    for (int c = 0; c < platform::screen_cols; ++c) {
      const platform::Cell a = whole_screen.cell(r, c), b = cut_screen.cell(r, c);
      require(a.ch == b.ch && a.attr == b.attr);
    }
  require(whole_screen.cursor().row == cut_screen.cursor().row && whole_screen.cursor().col == cut_screen.cursor().col);
  return 0;
}
