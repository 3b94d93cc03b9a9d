// The filter in front of libvterm: what it passes on for nasty child output, in one
// piece and cut at every byte, and the cells a child's output gives through it.
#include "platform/pc/children/child_output_filter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "platform/pc/children/child_screen.h"
#include "tests/support/test_pc.h"

namespace {

using platform::pc::ChildOutputFilter;

std::string filtered(const std::vector<std::string>& pieces) {
  ChildOutputFilter filter;
  std::string out;
  for (const auto& p : pieces) filter.feed(p, out);
  return out;
}

std::string numbered_sgr(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += (i > from ? ";" : "") + std::to_string(i);
  return s;
}

// Each case is also fed a byte at a time: the filter keeps its state across writes.
TEST(ChildOutputFilter, BoundsWhatLibvtermCannotTakeAndPassesTheRest) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::string long_osc(2000, 'x');
  const Case cases[] = {
      {"text and controls", "plain\r\n\ttext\x07\b", "plain\r\n\ttext\x07\b"},
      {"colours, cursor, clearing", "\x1b[1;31;44mA\x1b[0m\x1b[5;10H\x1b[2J\x1b[K\x1b[?25l\x1b[?7h",
       "\x1b[1;31;44mA\x1b[0m\x1b[5;10H\x1b[2J\x1b[K\x1b[?25l\x1b[?7h"},
      {"256 colours and RGB", "\x1b[38;5;196;48;2;1;2;3m", "\x1b[38;5;196;48;2;1;2;3m"},
      {"escape sequences and line drawing", "\x1b(0qqq\x1b(B\x1b" "7\x1b" "8\x1b" "c",
       "\x1b(0qqq\x1b(B\x1b" "7\x1b" "8\x1b" "c"},
      {"UTF-8", "\xE2\x96\x91\xC3\xA9", "\xE2\x96\x91\xC3\xA9"},
      {"an OSC title", "\x1b]0;title\x07", "\x1b]0;title\x07"},
      {"17 SGR parameters: two SGRs", "\x1b[" + numbered_sgr(1, 17) + "m",
       "\x1b[" + numbered_sgr(1, 16) + "m\x1b[17m"},
      {"an SGR split at whole colours", "\x1b[" + numbered_sgr(1, 14) + ";38;5;196;48;2;1;2;3m",
       "\x1b[" + numbered_sgr(1, 14) + "m\x1b[38;5;196;48;2;1;2;3m"},
      {"sub-parameters stay with their parameter", "\x1b[" + numbered_sgr(1, 15) + ";4:3m",
       "\x1b[" + numbered_sgr(1, 15) + "m\x1b[4:3m"},
      {"too many sub-parameters: cut to 16", "\x1b[4" + std::string(30, ':') + "m",
       "\x1b[4" + std::string(15, ':') + "m"},
      {"17 parameters of another sequence: 16", "\x1b[" + numbered_sgr(1, 17) + "H",
       "\x1b[" + numbered_sgr(1, 16) + "H"},
      {"a thousand bare separators", "\x1b[" + std::string(1000, ';') + "H", "\x1b[" + std::string(15, ';') + "H"},
      {"huge numbers capped", "\x1b[99999999999999999999;007Hx", "\x1b[99999999;7Hx"},
      {"a control inside a sequence is carried out first", "\x1b[3\r1m", "\x1b\r[31m"},
      {"NUL and DEL inside a sequence are dropped", std::string("\x1b[3\0" "1\x7fm", 7), "\x1b[31m"},
      {"CAN cancels", "\x1b[31\x18x", "\x1b\x18x"},
      {"ESC restarts", "\x1b[31\x1b[32m", "\x1b\x1b[32m"},
      {"an invalid sequence goes on as it was", "\x1b[1!5x", "\x1b[1!5x"},
      {"a long OSC is cut", "\x1b]0;" + long_osc + "\x1b\\",
       "\x1b]0;" + long_osc.substr(0, ChildOutputFilter::string_bytes - 2) + "\x1b\\"},
      {"a DCS answered", "\x1bP$qm\x1b\\", "\x1bP$qm\x1b\\"},
      {"a DCS status request libvterm cannot answer: dropped", "\x1bP$qx\x1b\\", "\x1b\x18"},
      {"an unended string given up at ESC [", "\x1b]0;t\x1b[1m", "\x1b\x1b[1m"},
      {"broken UTF-8: U+FFFD each", "a\xFF\xC3(\xE2\x96", "a\xEF\xBF\xBD\xEF\xBF\xBD\x7F("},
      {"C1 controls given as UTF-8: U+FFFD each, U+00A0 passes", "\xC2\x80\xC2\x9F\xC2\xA0",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0"},
      {"a combining character is read apart from its glyph", "e\xCC\x81\xE2\x83\x9D", "e\x7F\xCC\x81\x7F\xE2\x83\x9D"},
      {"REP of an ASCII glyph passes", "ab\x1b[5b", "ab\x1b[5b"},
      {"REP of none, of a wide or a combining character: dropped", "\x1b[3b\xE6\xBC\xA2\x1b[3bx\xCC\x81\x1b[b",
       "\x1b\x18\xE6\xBC\xA2\x1b\x18x\x7F\xCC\x81\x1b\x18"},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", std::string(15, 'R')},
      {"text after a UTF-8 character gets a DEL before it", "\xC3\xA9x\xC3\xA9\n", "\xC3\xA9\x7Fx\xC3\xA9\n"},
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const auto& c : cases) {
    std::string expected = c.out;
    if (expected == std::string(15, 'R')) expected = fffd + fffd + fffd + fffd + fffd;  // one for each byte
    EXPECT_EQ(filtered({c.in}), expected) << c.what;
    std::vector<std::string> bytes;
    for (char b : c.in) bytes.emplace_back(1, b);
    EXPECT_EQ(filtered(bytes), expected) << c.what << ", a byte at a time";
  }
}

// The 17-parameter SGR kills libvterm alone (in a child of the test); through the PC's
// path its attributes land on the cells, and the screen goes on.
TEST(ChildOutputFilter, ASeventeenParameterSgrNoLongerCrashesAndStillTakesEffect) {
  std::string sgr = "\x1b[";
  for (int i = 0; i < 16; ++i) sgr += "1;";
  sgr += "31m";  // bold sixteen times, then red
  EXPECT_DEATH(
      {
        VTerm* vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vterm_screen_reset(vterm_obtain_screen(vt), 1);
        vterm_input_write(vt, sgr.data(), sgr.size());
        vterm_free(vt);
      },
      "");
  platform::pc::TextScreen screen(platform::mode_colour_text);
  const int no_replies = -1;
  platform::pc::ChildScreen child(no_replies);
  child.begin(screen);
  child.write(sgr + "\x1b[44mred on blue\x1b[0m");
  child.update_cells();
  EXPECT_EQ(test_support::screen_text(screen).substr(0, 11), "red on blue");
  EXPECT_EQ(screen.cell(0, 0).attr, 0x1C) << "bright red (bold) on blue";
  EXPECT_EQ(screen.cell(0, 11).attr, 0x07);
}

// libvterm takes U+0080-U+009F for glyphs of width -1: in insert mode, or before an
// erase, at the screen's left edge that wrote outside its arrays (SIGSEGV in kelv).
TEST(ChildOutputFilter, C1ControlsAsUtf8ReachTheCellsAsReplacements) {
  for (const std::string payload : {"\x1b[H\x1b[4h\xC2\x80x", "\x1b[H\xC2\x9F\xC2\x9F\x1b[K"}) {
    platform::pc::TextScreen screen(platform::mode_colour_text);
    const int no_replies = -1;
    platform::pc::ChildScreen child(no_replies);
    child.begin(screen);
    child.write(payload + "\r\nnext");
    child.update_cells();
    const std::string text = test_support::screen_text(screen);
    EXPECT_EQ(text.substr(0, text.find('\n')), payload.find('x') != std::string::npos ? "?x" : "??") << payload;
    EXPECT_EQ(text.substr(text.find('\n') + 1, 4), "next");
  }
}


// Megabytes of random output, heavy in what moves, inserts and erases at the edges,
// through the PC's whole path in its 16 KB reads: nothing crashes (the sanitizer build
// watches every access), and the cursor stays on the screen.
TEST(ChildOutputFilter, MegabytesOfRandomOutputCrashNothing) {
  const std::vector<std::string> pieces = {
      "\x1b[4h", "\x1b[4l", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[2J", "\x1b[H", "\xC2\x80", "\xC2\x9F",
      "\x1b[?7l", "\x1b[?7h", "\x1b[?69h", "\x1b[5;30s", "\x1b[3;9r", "\x1b[?6h", "\x1b[P", "\x1b[@", "\x1b[L",
      "\x1b[M", "\x1b[X", "\xE6\xBC\xA2", "\xC3\xA9", "\xCC\x81", "\r\n", "\b", "\t", "\x1b[25;80H", "\x1b[1;80H",
      "\x1b]0;t\x07", "\x1b[38;5;1m", "\x1b(0", "\x1b(B", "\x1b" "7", "\x1b" "8", "\x1b" "c", "\x1b[?1049h"};
  std::mt19937 random(27);
  std::string output;
  while (output.size() < 3u << 20) {
    const auto kind = random() % 10;
    if (kind < 4) {
      output += pieces[random() % pieces.size()];
    } else if (kind < 5) {
      output += "\x1b[" + std::to_string(random() % 200) + "ABCDEFGHJKLMPSTX@`abcdefghlmnqrstu"[random() % 34];
    } else if (kind < 8) {
      for (auto n = random() % 20 + 1; n > 0; --n) output += static_cast<char>(0x20 + random() % 0x5F);
    } else {
      for (auto n = random() % 8 + 1; n > 0; --n) output += static_cast<char>(random() % 256);
    }
  }
  platform::pc::TextScreen screen(platform::mode_colour_text);
  const int no_replies = -1;
  platform::pc::ChildScreen child(no_replies);
  child.begin(screen);
  constexpr std::size_t pc_read = 16384;
  for (std::size_t at = 0; at < output.size(); at += pc_read) {
    child.write(std::string_view(output).substr(at, pc_read));
    child.update_cells();
    ASSERT_TRUE(screen.cursor().row >= 0 && screen.cursor().row < platform::screen_rows && screen.cursor().col >= 0 &&
                screen.cursor().col < platform::screen_cols)
        << "after byte " << at;
  }
}

}  // namespace
