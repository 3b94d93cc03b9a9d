#include "kelv/launcher.h"

#include <cstring>

#include "kelv/data_segment.h"
#include "platform/dos_error.h"

namespace kelv {

using platform::DosError;

namespace {

// The three interrupt hooks: the launcher's own while it works, the ones found at
// start-up around every child and before every exit.
class Hooks {
 public:
  explicit Hooks(platform::Machine& m) : m_(m) {
    kept_critical_ = m_.set_critical_handler(nullptr);
    kept_ctrl_c_ = m_.set_ctrl_c_handler(nullptr);
    kept_ctrl_break_ = m_.set_ctrl_break_handler(nullptr);
    install_own();
  }
  void install_own() {
    m_.set_critical_handler([](const platform::CriticalErrorInfo&) { return platform::CriticalAnswer::ignore; });
    m_.set_ctrl_c_handler([] {});
    m_.set_ctrl_break_handler([] {});
  }
  void restore_kept() {
    m_.set_critical_handler(kept_critical_);
    m_.set_ctrl_c_handler(kept_ctrl_c_);
    m_.set_ctrl_break_handler(kept_ctrl_break_);
  }

 private:
  platform::Machine& m_;
  platform::CriticalHandler kept_critical_;
  platform::BreakHandler kept_ctrl_c_, kept_ctrl_break_;
};

// What the buffer's first byte holds while the application runs: a NUL, as in the
// buffer at the first start, so that the application finds no command in it.
constexpr uint8_t unwritten_mark = 0;
constexpr uint8_t ctrl_c_char = 0x03;

uint32_t page_bytes(uint8_t mode) {
  if (mode <= 1) return 2048;
  if (mode <= 3 || mode == 7) return 4096;
  return 16384;
}

// Writes a number into a field from its right-hand end; the positions left of its
// highest digit keep what they hold.
void write_number(uint8_t* field, std::size_t width, uint16_t value) {
  std::size_t i = width;
  do {
    field[--i] = static_cast<uint8_t>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0 && i > 0);
}

std::string too_little_memory(uint16_t have) {
  return "Kelvo needs " + std::to_string(needed_paragraphs) + " free paragraphs of memory, and " +
         std::to_string(have) + " are free";
}

struct BoxText {
  int blanks;
  const char* text;
};

class Launcher {
 public:
  explicit Launcher(platform::Services sys) : sys_(sys), hooks_(sys.machine) {}
  int run();
  const Ending& ending() const { return ending_; }

 private:
  uint8_t* at(std::size_t offset) { return seg_.bytes.data() + offset; }
  char* text_at(std::size_t offset) { return reinterpret_cast<char*>(at(offset)); }
  void clear_screen() { sys_.video.set_mode(mode_); }
  int end_with_box(Box box, std::string why = "");
  int end();
  bool find_application();
  // Starts a program with the kept vectors in force; the DOS error, or 0 when it ran.
  uint16_t start(const std::string& program, const std::string& tail);
  uint16_t start_application();
  std::string text_of(std::size_t from, std::size_t to);
  bool buffer_is_empty() { return *at(layout::buffer) == 0 || *at(layout::buffer) == '$'; }
  void wait_for_key();
  void write_handoff_marks() {
    std::memcpy(at(layout::handoff_area), "1111111111", 10);
    *at(layout::guard) = '$';
  }
  bool handoff_marks_intact() {
    return std::memcmp(at(layout::handoff_area), "1111111111", 10) == 0 && *at(layout::guard) == '$';
  }

  platform::Services sys_;
  Hooks hooks_;
  platform::DataSegment seg_;
  uint8_t mode_ = 3, page_ = 0, box_attr_ = 0x1E;
  bool with_arguments_ = false;
  Ending ending_;
};

std::string Launcher::text_of(std::size_t from, std::size_t to) {
  return std::string(text_at(from), text_at(from) + (to - from));
}

int Launcher::end() {
  hooks_.restore_kept();
  return 0;
}

int Launcher::end_with_box(Box box, std::string why) {
  ending_ = Ending{box, std::move(why)};
  draw_box(sys_.video, mode_, box_attr_, box);
  return end();
}

bool Launcher::find_application() {
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    *at(layout::search_path) = static_cast<uint8_t>(letter);
    platform::FindState st;
    try {
      sys_.dos.find_first(text_at(layout::search_path), platform::file_attr::directory, st);
      return true;
    } catch (const DosError&) {
    }
  }
  return false;
}

uint16_t Launcher::start(const std::string& program, const std::string& tail) {
  hooks_.restore_kept();
  uint16_t error = 0;
  try {
    sys_.dos.exec(program, tail);
  } catch (const DosError& e) {
    error = e.code() ? e.code() : 1;
  }
  hooks_.install_own();
  return error;
}

uint16_t Launcher::start_application() {
  return start(text_at(layout::program_path), text_of(layout::app_tail + 1, layout::app_tail + 1 + app_tail_length));
}

// One key without echo. Ctrl-C and Ctrl-Break are ignored: the wait goes on, as DOS
// reads on after a Ctrl-C handler that returns. The application cannot read the
// PC's keyboard: the second code of an extended key is dropped here, so that the next
// prompt waits for a key of its own.
void Launcher::wait_for_key() {
  for (;;) {
    const uint8_t ch = sys_.keyboard.read_char();
    if (ch == ctrl_c_char) continue;
    if (ch != 0) return;
    if (sys_.keyboard.read_char() != 0) return;  // 0000h is what Ctrl-Break leaves
  }
}

int Launcher::run() {
  mode_ = sys_.video.mode();
  page_ = sys_.video.active_page();
  try {
    seg_ = sys_.dos.data_segment(layout::segment_bytes);
  } catch (const DosError& e) {
    // No shared object to be had is no want of memory: the PC says what it was.
    if (e.code() != platform::dos_code::not_enough_memory) return end_with_box(Box::could_not_run);
    return end_with_box(Box::memory_overload, "no memory for the launcher's data segment");
  }
  std::memset(seg_.bytes.data(), 0, seg_.bytes.size());
  std::memcpy(at(layout::search_path), "C:\\KELV\\GANTREX.EXE", 19);
  std::memcpy(at(layout::program_path), "C:\\KELV\\GANTREX.EXE", 19);
  uint8_t* tail = at(layout::app_tail);
  tail[0] = static_cast<uint8_t>(app_tail_length);
  std::memcpy(tail + 1, "00000000000C:\\KELV\\", app_tail_length);
  tail[1 + app_tail_length] = '\r';
  write_handoff_marks();
  const std::vector<uint8_t> env = sys_.dos.environment_block();
  find_comspec(env, std::span(at(layout::interpreter_path), 80));
  box_attr_ = mode_ == platform::mode_mono_text ? 0x07 : 0x1E;
  if (!find_application()) return end_with_box(Box::could_not_find);
  const uint8_t letter = *at(layout::search_path);
  *at(layout::program_path) = letter;
  tail[app_tail_field::home_drive] = letter;
  write_number(tail + app_tail_field::buffer_offset, app_tail_field::number_digits,
               static_cast<uint16_t>(layout::buffer));
  write_number(tail + app_tail_field::buffer_segment, app_tail_field::number_digits, seg_.segment);
  if (const uint16_t have = sys_.dos.own_block_limit(); have < needed_paragraphs)
    return end_with_box(Box::memory_overload, too_little_memory(have));
  try {
    sys_.dos.resize_own_block(kept_paragraphs);
  } catch (const DosError&) {
  }
  clear_screen();
  int failed_endings = 0;
  for (;;) {
    sys_.dos.data_segment_damaged();  // what a command did to it is undone as the application starts
    // The buffer's first byte is marked while the application runs: a command it
    // writes replaces the mark, and one it does not write finds the old byte put back,
    // so the previous command still stands as it was.
    const uint8_t kept_first = *at(layout::buffer);
    *at(layout::buffer) = unwritten_mark;
    const uint16_t error = start_application();
    const bool wrote = *at(layout::buffer) != unwritten_mark;
    if (!wrote) *at(layout::buffer) = kept_first;
    if (error == platform::dos_code::not_enough_memory) return end_with_box(Box::memory_overload);
    if (error) return end_with_box(Box::could_not_run);
    with_arguments_ = false;
    // A hand-off area that came back damaged (its shared object cut short, the marks
    // around the buffer overwritten) holds no command to trust.
    const bool bad_buffer = sys_.dos.data_segment_damaged() || !handoff_marks_intact();
    if (!bad_buffer && std::memcmp(at(layout::buffer), "$BYE$", 5) == 0) {
      clear_screen();
      return end();
    }
    // An application that ends twice in a row by a signal, without leaving a new
    // command (it crashes at start, or cannot reach the buffer), or with a damaged
    // buffer would otherwise be restarted for ever, its old command carried out again
    // each time.
    const bool abnormal = (sys_.dos.child_return_code() >> 8) != platform::termination::normal;
    failed_endings = bad_buffer || abnormal || !wrote || buffer_is_empty() ? failed_endings + 1 : 0;
    if (failed_endings >= 2)
      return end_with_box(Box::could_not_run, std::string(text_at(layout::program_path)) +
                                                  " ended twice in a row " +
                                                  (bad_buffer   ? "with its hand-off buffer damaged"
                                                   : abnormal   ? "by a signal"
                                                                : "without leaving a new command"));
    if (bad_buffer) {  // as a command that failed to start; the marks are put back for the next run
      write_handoff_marks();
      *at(layout::app_tail + app_tail_field::status) = '3';
      continue;
    }
    with_arguments_ = carry_out_command(
                          seg_.bytes, [this](const std::string& p, const std::string& t) { return start(p, t); },
                          [this] { clear_screen(); })
                          .with_arguments;
    if (const uint16_t have = sys_.dos.largest_free_block(); have < needed_paragraphs)
      return end_with_box(Box::memory_overload, too_little_memory(have) + " after the last command");
    if (!with_arguments_ && !screen_is_blank(sys_.video, mode_, page_)) {
      sys_.video.set_cursor({24, 20});
      sys_.dos.write_stdout("Press any key to return to Kelvo...");
      wait_for_key();
      clear_screen();
    }
  }
}

}  // namespace

// One command from the buffer: a batch file through the interpreter, a program with
// an argument text after "|", or a program alone. A text that cannot be carried out
// soundly counts as a command that failed to start.
CommandOutcome carry_out_command(std::span<uint8_t> segment, const StartProgram& start,
                                 const std::function<void()>& clear_screen) {
  auto at = [&](std::size_t offset) { return segment.data() + offset; };
  auto text_of = [&](std::size_t from, std::size_t to) {
    return std::string(reinterpret_cast<const char*>(at(from)), to - from);
  };
  CommandOutcome outcome;
  uint8_t* buf = at(layout::buffer);
  std::size_t end = 0;  // the text ends at its NUL or "$", or at the guard
  while (end < buffer_bytes && buf[end] != 0 && buf[end] != '$') ++end;
  std::size_t first = 0;  // the batch test: the first "." or "$"; a NUL does not stop it
  while (first < buffer_bytes && buf[first] != '.' && buf[first] != '$') ++first;
  const bool batch = first + 3 < buffer_bytes && buf[first] == '.' && std::memcmp(buf + first, ".BAT", 4) == 0;
  uint16_t error = 0;
  if (batch) {
    const std::size_t path_length = ::strnlen(reinterpret_cast<const char*>(at(layout::interpreter_path)), 80);
    const std::string interpreter = text_of(layout::interpreter_path, layout::interpreter_path + path_length);
    clear_screen();
    if (end == 0 || interpreter.empty()) {
      error = platform::dos_code::file_not_found;
    } else {
      uint8_t* tail = at(layout::interpreter_tail);
      tail[0] = static_cast<uint8_t>(end + 3);
      std::memcpy(tail + 1, "/C ", 3);
      std::memcpy(tail + 4, buf, end);
      tail[4 + end] = '\r';
      error = start(interpreter, text_of(layout::interpreter_tail + 1, layout::interpreter_tail + 4 + end));
    }
  } else {
    std::size_t bar = 0;
    while (bar < end && buf[bar] != '|') ++bar;
    if (bar < end) {
      outcome.with_arguments = true;
      const std::size_t args = end - bar - 1;
      if (bar == 0 || args == 0 || args > max_argument_text) {
        error = platform::dos_code::file_not_found;
      } else {
        buf[bar] = 0;  // the "|" ends the program path
        uint8_t* tail = at(layout::argument_tail);
        tail[0] = static_cast<uint8_t>(args);
        std::memcpy(tail + 1, buf + bar + 1, args);
        tail[1 + args] = '\r';
        error = start(text_of(layout::buffer, layout::buffer + bar),
                      text_of(layout::argument_tail + 1, layout::argument_tail + 1 + args));
      }
    } else {
      // The terminator becomes a NUL; a text of all 80 bytes keeps the guard intact.
      if (end < buffer_bytes) buf[end] = 0;
      clear_screen();
      error = end == 0 ? platform::dos_code::file_not_found : start(text_of(layout::buffer, layout::buffer + end), "");
    }
  }
  outcome.status = outcome.with_arguments ? '4' : '1';
  if (error == platform::dos_code::not_enough_memory) outcome.status = '2';
  else if (error) outcome.status = '3';
  *at(layout::app_tail + app_tail_field::status) = static_cast<uint8_t>(outcome.status);
  return outcome;
}

void find_comspec(std::span<const uint8_t> environment, std::span<uint8_t> interpreter_path) {
  std::size_t i = 0;
  while (i < environment.size()) {
    const std::size_t start = i;
    while (i < environment.size() && environment[i] != 0) {
      ++i;
      if (i - start >= 10000) return;  // a string without a NUL within 10,000 characters: give up
    }
    if (i == start) return;  // the empty string ends the list
    if (i - start >= 8 && std::memcmp(environment.data() + start, "COMSPEC=", 8) == 0) {
      std::size_t n = 0;
      for (std::size_t k = start + 8; k < i && environment[k] != '$'; ++k) ++n;
      if (n > max_comspec) return;  // too long to be carried out soundly: left empty
      std::memcpy(interpreter_path.data(), environment.data() + start + 8, n);
      interpreter_path[n] = 0;
      return;
    }
    ++i;
  }
}

bool screen_is_blank(const platform::Video& video, uint8_t mode, uint8_t page) {
  const uint32_t start = page * page_bytes(mode);
  for (uint32_t cell = 0; cell < 2000; ++cell)
    if (video.read_video_memory(start + cell * 2) != ' ') return false;
  return true;
}

void draw_box(platform::Video& video, uint8_t mode, uint8_t attr, Box box) {
  video.set_mode(mode);
  video.set_active_page(0);
  auto put = [&](int r, int c, uint8_t ch) { video.set_cell(r, c, platform::Cell{ch, attr}); };
  for (int c = 2; c <= 71; ++c) {
    put(8, c, 0xC4);
    put(18, c, 0xC4);
  }
  for (int r = 9; r <= 17; ++r) {
    put(r, 1, 0xB3);
    for (int c = 2; c <= 71; ++c) put(r, c, ' ');
    put(r, 72, 0xB3);
  }
  put(8, 1, 0xDA);
  put(8, 72, 0xBF);
  put(18, 1, 0xC0);
  put(18, 72, 0xD9);
  static const BoxText texts[3][4] = {
      {{15, "COULD NOT FIND Kelvo"}, {2, "The directory containing Kelvo must be in your"},
       {2, "root directory. Reinstall Kelvo and try again."}, {0, ""}},
      {{18, "MEMORY OVERLOAD"}, {11, "Kelvo is too large to fit into"},
       {4, "memory. Remove all memory resident programs"}, {17, "and restart Kelvo."}},
      {{17, "COULD NOT RUN Kelvo"}, {7, "Kelvo could not be found or is corrupted."},
       {9, "Please reinstall Kelvo and try again."}, {3, ""}},
  };
  const int rows[4] = {11, 13, 14, 15};
  for (int line = 0; line < 4; ++line) {
    const BoxText& t = texts[static_cast<int>(box)][line];
    const std::string text = std::string(static_cast<std::size_t>(t.blanks), ' ') + t.text;
    for (std::size_t k = 0; k < text.size(); ++k)
      put(rows[line], 12 + static_cast<int>(k), static_cast<uint8_t>(text[k]));
    video.set_cursor({rows[line], 12 + static_cast<int>(text.size())});
  }
  video.set_cursor({20, 1});
}

int run_launcher(platform::Services sys) {
  Launcher launcher(sys);
  return launcher.run();
}

Ending launch(platform::Services sys) {
  Launcher launcher(sys);
  launcher.run();
  return launcher.ending();
}

}  // namespace kelv
