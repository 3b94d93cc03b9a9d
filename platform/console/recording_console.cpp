/*
 * Turns the keys passing through a console into script lines, judging each key against the screen
 * presented before it. present keeps the rows' characters, the frame of each row's last change and
 * the cursor; record_one compares these with the state at the previous key, and either extends the
 * open type line or closes it and writes a wait where one is due. Finished lines gather in lines_,
 * while characters still being typed stay in typing_.
 */
#include "platform/console/recording_console.h"

#include <cctype>
#include <cstdio>

#include "platform/console/key_script.h"
#include "platform/cp437.h"

namespace platform::console {
namespace {

// Characters of words: ASCII and the accented letters; frames, shades and the glyphs
// of control codes part them.
bool is_text(uint8_t ch) { return (ch >= 0x20 && ch < 0x7F) || (ch >= 0x80 && ch <= 0xA8); }

int letters_in(const std::string& s) {
  int n = 0;
  // The cast keeps bytes from 0x80 up from becoming negative arguments, which std::isalnum does
  // not allow.
  for (char c : s) n += std::isalnum(static_cast<unsigned char>(c)) ? 1 : 0;
  return n;
}

// The piece of a row with the most letters and digits, blanks trimmed ("" for none).
std::string best_piece(const std::string& row) {
  std::string best, piece;
  auto close = [&] {
    const auto from = piece.find_first_not_of(' ');
    piece = from == std::string::npos ? "" : piece.substr(from, piece.find_last_not_of(' ') - from + 1);
    // Only a strictly higher count replaces the best, so the leftmost piece wins a tie and one
    // without letters or digits is not taken.
    if (letters_in(piece) > letters_in(best)) best = piece;
    piece.clear();
  };
  int blanks = 0;
  for (char c : row) {
    const auto ch = static_cast<uint8_t>(c);
    blanks = ch == ' ' ? blanks + 1 : 0;
    if (!is_text(ch) || blanks >= 3) close();  // wide gaps part columns too
    else piece += c;
  }
  close();
  return best;
}

}  // namespace

void RecordingConsole::present(const Video& screen) {
  ++frame_;
  for (int r = 0; r < screen_rows; ++r) {
    std::string row;
    for (int c = 0; c < screen_cols; ++c) {
      const uint8_t ch = screen.cell(r, c).ch;
      row += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    auto& kept = rows_[static_cast<std::size_t>(r)];
    if (row == kept) continue;
    kept = std::move(row);
    changed_at_[static_cast<std::size_t>(r)] = frame_;
    changed_since_key_ |= 1u << r;
  }
  cursor_ = screen.cursor();
  beneath_->present(screen);
}

std::string RecordingConsole::wait_text() const {
  // The rows of the latest frame that changed first; among them the piece with most letters.
  uint64_t newest = ~uint64_t{0};
  // Goes from the newest frame of change to older ones until a row yields letters or digits: with
  // rows changed in frames 7, 7 and 5, both rows of 7 are tried before the row of 5. A frame of 0
  // means none is left.
  for (;;) {
    uint64_t frame = 0;
    for (auto at : changed_at_)
      if (at < newest && at > frame) frame = at;
    if (frame == 0) return "";
    std::string best;
    for (int r = 0; r < screen_rows; ++r)
      if (changed_at_[static_cast<std::size_t>(r)] == frame) {
        std::string piece = best_piece(rows_[static_cast<std::size_t>(r)]);
        if (letters_in(piece) > letters_in(best)) best = std::move(piece);
      }
    if (!best.empty()) return best;
    newest = frame;
  }
}

void RecordingConsole::end_typing() {
  if (typing_.empty()) return;
  lines_ += "type " + quoted_text(cp437_string_to_utf8(typing_)) + "\n";
  typing_.clear();
}

void RecordingConsole::record_one(const Event& e) {
  const bool character = e.kind == EventKind::key && e.key.ch >= 0x20 && e.key.ch != 0x7F && e.key.ch != 0xFF &&
                         (e.key.scan == 0 || e.key == Key{' ', 0x39});
  // True when, since the last key, no row but the cursor's has changed and the cursor went one
  // column on in its row, say from 10 to 11.
  const bool echo_only = (changed_since_key_ & ~(1u << cursor_.row)) == 0 && cursor_.row == cursor_at_key_.row &&
                         cursor_.col == cursor_at_key_.col + 1;
  const bool goes_on_typing = character && !typing_.empty() && echo_only;
  changed_since_key_ = 0;
  cursor_at_key_ = cursor_;
  if (goes_on_typing) {
    typing_ += static_cast<char>(e.key.ch);
    return;
  }
  // The open type line is written before the wait, since its characters came first.
  end_typing();
  if (const std::string text = wait_text(); !text.empty() && text != last_wait_) {
    lines_ += "wait " + quoted_text(cp437_string_to_utf8(text)) + "\n";
    last_wait_ = text;
  }
  if (character) {
    typing_ += static_cast<char>(e.key.ch);
    return;
  }
  if (auto name = name_of_key(e)) {
    lines_ += *name + "\n";
    return;
  }
  char code[8];
  std::snprintf(code, sizeof code, "%02X%02X", e.key.scan, e.key.ch);
  lines_ += std::string("# a key the script language has no name for was typed here (BIOS code ") + code + "h)\n";
}

std::vector<Event> RecordingConsole::record(std::vector<Event> events) {
  for (const Event& e : events) record_one(e);
  return events;
}

std::string RecordingConsole::script() const {
  std::string out = "# recorded by the Kelvo PC; replay with --keys\n" + lines_;
  // The open type line is added to the copy only, so recording can go on after this call.
  if (!typing_.empty()) out += "type " + quoted_text(cp437_string_to_utf8(typing_)) + "\n";
  return out;
}

}  // namespace platform::console
