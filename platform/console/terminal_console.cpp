#include "platform/console/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <stdexcept>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include "platform/console/cell_look.h"
#include "platform/console/terminfo_keys.h"
#include "platform/console/terminal_text.h"
#include "platform/cp437.h"

namespace platform::console {
namespace {

// DOS colour numbers in ANSI order.
constexpr std::array<short, 8> ansi_of_dos = {0, 4, 2, 6, 1, 5, 3, 7};

volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_interrupted = 0;
int g_wake_pipe[2] = {-1, -1};  // the signal handlers wake a waiting poll through it
bool g_curses_on = false;
// What the terminal gets back when the PC lets go of it, at every ending (a fatal
// signal's too, so it is written with write(2)): its Alt key's mode and its title.
char g_leave[512];
std::size_t g_leave_bytes = 0;

void add_to_leave(std::string_view bytes) {
  if (bytes.size() > sizeof g_leave - g_leave_bytes) return;
  std::memcpy(g_leave + g_leave_bytes, bytes.data(), bytes.size());
  g_leave_bytes += bytes.size();
}

void restore_terminal() {
  if (g_curses_on) {
    g_curses_on = false;
    endwin();
    for (std::size_t done = 0; done < g_leave_bytes;) {
      const ssize_t n = ::write(STDOUT_FILENO, g_leave + done, g_leave_bytes - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    g_leave_bytes = 0;
  }
}

void on_fatal_signal(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void wake() {
  const int saved = errno;
  if (g_wake_pipe[1] >= 0) [[maybe_unused]] auto n = ::write(g_wake_pipe[1], "", 1);
  errno = saved;
}
void on_winch(int) {
  g_resized = 1;
  wake();
}
void on_interrupt(int) {
  g_interrupted = 1;
  wake();
}

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // other calls go on; a waiting poll is woken through the pipe
  ::sigaction(sig, &sa, nullptr);
}

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The terminal's input and the wake-up pipe. A change of size is handed to on_resize
// at once; a Ctrl-C that came as a signal is the byte Ctrl-C.
class TerminalBytes : public ByteSource {
 public:
  explicit TerminalBytes(std::function<void()> on_resize) : on_resize_(std::move(on_resize)) {}
  int64_t now_ms() override { return steady_ms(); }

  std::string read(int timeout_ms) override {
    const int64_t start = steady_ms();
    for (;;) {
      const int64_t wait = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - steady_ms());
      struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(wait));
      if (ready < 0 && errno != EINTR) throw std::runtime_error("cannot read the terminal");
      std::string out;
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drop[64];
        while (::read(g_wake_pipe[0], drop, sizeof drop) > 0) {
        }
      }
      if (g_interrupted) {
        g_interrupted = 0;
        out += '\x03';
      }
      if (g_resized) on_resize_();
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_input(out);
      if (!out.empty()) return out;
      if (timeout_ms >= 0 && steady_ms() - start >= timeout_ms) return out;
    }
  }

 private:
  static void read_input(std::string& out) {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) throw std::runtime_error("the terminal closed its input");
  }
  std::function<void()> on_resize_;
};

// The SGR sequence of a look, for the last screen written as plain terminal output.
std::string sgr_of(const CellLook& look, TerminalColours colours) {
  std::string s = "\x1b[0";
  if (colours != TerminalColours::none) {
    const int fg = look.colours & 0x0F, bg = (look.colours >> 4) & 0x07;
    const auto ansi = [](int c) { return ansi_of_dos[static_cast<std::size_t>(c & 7)]; };
    s += ";" + std::to_string((fg >= 8 && colours == TerminalColours::sixteen ? 90 : 30) + ansi(fg));
    s += ";" + std::to_string(40 + ansi(bg));
  }
  if (look.bold) s += ";1";
  if (look.underline) s += ";4";
  if (look.reverse) s += ";7";
  if (look.blink) s += ";5";
  return s + "m";
}

// The line-drawing character (its VT100 letter, as acsc names it) that stands for a
// CP437 character where the locale cannot show it: double lines become single ones,
// every shade the checker board, the arrows and triangles the arrows.
char acs_letter_of(uint8_t ch) {
  static constexpr struct {
    const char* cp437;
    char letter;
  } groups[] = {
      {"\xC4\xCD", 'q'},                  // horizontal lines
      {"\xB3\xBA", 'x'},                  // vertical lines
      {"\xDA\xC9\xD5\xD6", 'l'},          // upper left corners
      {"\xBF\xBB\xB8\xB7", 'k'},          // upper right corners
      {"\xC0\xC8\xD4\xD3", 'm'},          // lower left corners
      {"\xD9\xBC\xBE\xBD", 'j'},          // lower right corners
      {"\xC3\xCC\xC6\xC7", 't'},          // tees pointing right
      {"\xB4\xB9\xB5\xB6", 'u'},          // tees pointing left
      {"\xC2\xCB\xD1\xD2", 'w'},          // tees pointing down
      {"\xC1\xCA\xCF\xD0", 'v'},          // tees pointing up
      {"\xC5\xCE\xD8\xD7", 'n'},          // crossings
      {"\xB0\xB1\xB2", 'a'},              // shades
      {"\xDB\xDC\xDD\xDE\xDF", '0'},      // blocks
      {"\x18\x1E", '-'},                  // up arrows
      {"\x19\x1F", '.'},                  // down arrows
      {"\x1A\x10", '+'},                  // right arrows
      {"\x1B\x11", ','},                  // left arrows
      {"\x07\x09\xF9\xFA\xFE", '~'},      // bullets
      {"\x04", '`'},                      // diamond
      {"\xF8", 'f'},                      // degree
      {"\xF1", 'g'},                      // plus or minus
      {"\xF3", 'y'},                      // less or equal
      {"\xF2", 'z'},                      // greater or equal
      {"\xE3", '{'},                      // pi
      {"\x9C", '}'},                      // pound sign
  };
  for (const auto& g : groups)
    if (ch != 0 && std::strchr(g.cp437, static_cast<char>(ch))) return g.letter;
  return 0;
}

std::string capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return (s && s != reinterpret_cast<const char*>(-1)) ? s : "";
}

// Why this terminal cannot show the screen; empty when it can.
std::string unusable_terminal(const char* term) {
  if (!term || !*term) return "TERM is not set: the PC's screen needs a terminal type such as xterm-256color";
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK)
    return std::string("the terminal type \"") + term +
           "\" is not known to this system (no terminfo entry): try TERM=xterm-256color, or install the "
           "entries of more terminals (Debian's ncurses-term)";
  std::string why;
  if (capability("cup").empty() || tigetflag(const_cast<char*>("hc")) > 0)
    why = std::string("the terminal type \"") + term +
          "\" cannot move the cursor: the PC's screen needs a full-screen terminal such as xterm-256color";
  del_curterm(cur_term);
  return why;
}

// A title holds no control characters: a folder's name or an image's label could
// carry some, C1 controls included.
std::string printable_title(const std::string& text) { return replaced_controls(text); }

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

TerminalConsole::TerminalConsole() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the PC's screen needs a terminal on standard input and output");
  std::setlocale(LC_ALL, "");
  const char* term = std::getenv("TERM");
  if (std::string why = unusable_terminal(term); !why.empty()) throw std::runtime_error(why);
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot start the terminal");
  if (!newterm(term, stdout, stdin)) throw std::runtime_error("cannot start the terminal (is TERM set?)");
  g_curses_on = true;
  active_ = true;
  std::atexit(restore_terminal);
  // Every signal whose default ends the process gives the terminal back first.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGQUIT, SIGILL, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2,
                  SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS, SIGTRAP, SIGSTKFLT, SIGPWR})
    std::signal(sig, on_fatal_signal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) std::signal(sig, on_fatal_signal);
  catch_signal(SIGWINCH, on_winch);
  catch_signal(SIGINT, on_interrupt);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);  // the terminal sends the keys its terminfo entry lists; the key reader decodes them
  intrflush(stdscr, FALSE);
  start_colours();
  curs_set(1);
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!utf8_) prepare_glyphs();
  g_leave_bytes = 0;
  ask_meta_sends_escape(term);
  find_title_sequences(term);
  input_ = std::make_unique<TerminalBytes>([this] { redraw(); });
  reader_ = std::make_unique<KeyReader>(*input_, KeyDecoder(current_terminal_key_table()));
}

TerminalConsole::~TerminalConsole() {
  if (active_) restore_terminal();
}

// The title: terminfo's status line where the entry has one in the title (tsl, fsl),
// else the xterm sequence where the terminal is of the xterm kind (its XT flag, or
// the families that take it); the title it had is saved on xterm's title stack.
void TerminalConsole::find_title_sequences(const char* term) {
  if (tigetflag(const_cast<char*>("hs")) > 0 && !capability("tsl").empty()) {
    title_start_ = capability("tsl");
    title_end_ = capability("fsl");
    if (title_end_.empty()) title_end_ = "\a";
    return;
  }
  const bool xterm_kind = tigetflag(const_cast<char*>("XT")) > 0 || starts_with(term, "xterm") ||
                          starts_with(term, "rxvt") || starts_with(term, "screen") || starts_with(term, "tmux");
  if (!xterm_kind) return;
  title_start_ = "\x1b]0;";
  title_end_ = "\a";
  // rxvt keeps no title stack (and tells no title unless told to be insecure): its
  // own name, the title it starts with, is given back instead.
  if (starts_with(term, "rxvt")) {
    add_to_leave(title_start_ + (starts_with(term, "rxvt-unicode") ? "urxvt" : "rxvt") + title_end_);
    return;
  }
  std::fputs("\x1b[22;0t", stdout);  // saved, as xterm does
  std::fflush(stdout);
  add_to_leave("\x1b[23;0t");  // the title the terminal had
}

// xterm sends Alt+letter as the letter with its eighth bit set (as UTF-8: Alt-D is
// "\xC3\xA4"), which no key table can tell from the character typed; asked to send
// ESC before the letter (metaSendsEscape, DECSET 1036), it sends what the key reader
// takes as Alt. The mode it had is saved and put back when the PC lets go. rxvt,
// screen, tmux and the Linux console send ESC already.
void TerminalConsole::ask_meta_sends_escape(const char* term) {
  if (!starts_with(term, "xterm")) return;
  std::fputs("\x1b[?1036s\x1b[?1036h", stdout);
  std::fflush(stdout);
  add_to_leave("\x1b[?1036r");
}

void TerminalConsole::write_title(const std::string& text) {
  if (title_start_.empty()) return;
  const std::string out = title_start_ + printable_title(text) + title_end_;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void TerminalConsole::show_beside(const std::string& text) {
  if (!active_ || text == beside_) return;
  beside_ = text;
  beside_drawn_ = false;
  refresh();  // what curses holds goes out before the title
  write_title(text);
  if (last_screen_ && fits()) {
    draw_beside();
    refresh();
  }
}

void TerminalConsole::draw_beside() {
  if (beside_drawn_ || LINES <= screen_rows) return;
  attrset(A_NORMAL);
  move(screen_rows, 0);
  clrtoeol();
  mvaddnstr(screen_rows, 0, printable_title(beside_).c_str(), COLS);
  beside_drawn_ = true;
  if (last_screen_) move(last_screen_->cursor().row, last_screen_->cursor().col);
}

void TerminalConsole::start_colours() {
  if (!has_colors()) return;
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  colours_ = COLORS >= 16 && COLOR_PAIRS >= 129 ? TerminalColours::sixteen : TerminalColours::eight;
  const int colours = colours_ == TerminalColours::sixteen ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < colours; ++fg) {
      const auto pair = static_cast<short>(((bg * colours) + fg) ^ 7);
      if (pair == 0) continue;
      const auto f = static_cast<short>(ansi_of_dos[static_cast<std::size_t>(fg & 7)] + (fg >= 8 ? 8 : 0));
      init_pair(pair, f, ansi_of_dos[static_cast<std::size_t>(bg)]);
    }
}

// A locale that is not UTF-8 shows ASCII, the characters its own code set holds, and
// the terminal's line-drawing set; anything else is a question mark.
void TerminalConsole::prepare_glyphs() {
  const std::string enter_acs = capability("smacs"), leave_acs = capability("rmacs");
  for (int i = 0; i < 256; ++i) {
    const auto ch = static_cast<uint8_t>(i);
    std::string& text = plain_text_[static_cast<std::size_t>(i)];
    uint32_t& glyph = narrow_glyph_[static_cast<std::size_t>(i)];
    if (ch == 0 || ch == 0xFF) {
      glyph = ' ';
    } else if (ch >= 0x20 && ch < 0x7F) {
      glyph = ch;
    } else if (char letter = acs_letter_of(ch)) {
      glyph = NCURSES_ACS(letter);
      const char shown = static_cast<char>(glyph & A_CHARTEXT);
      text = (glyph & A_ALTCHARSET) ? enter_acs + shown + leave_acs : std::string(1, shown);
      continue;
    } else {
      char mb[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(cp437_unicode[ch]), &state);
      if (n != static_cast<std::size_t>(-1)) {
        glyph = 0;
        text.assign(mb, n);
        continue;
      }
      glyph = '?';
    }
    text = std::string(1, static_cast<char>(glyph));
  }
}

short TerminalConsole::pair_of(uint8_t attr) const {
  const bool sixteen = colours_ == TerminalColours::sixteen;
  const int colours = sixteen ? 16 : 8;
  int fg = attr & 0x0F;
  if (!sixteen) fg &= 7;
  const int bg = (attr >> 4) & 0x07;
  return static_cast<short>(((bg * colours) + fg) ^ 7);
}

bool TerminalConsole::fits() const { return LINES >= screen_rows && COLS >= screen_cols; }

bool TerminalConsole::needs_redraw() const { return g_resized != 0; }

void TerminalConsole::take_new_size() {
  g_resized = 0;
  struct winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
  clearok(stdscr, TRUE);
  drawn_valid_ = false;
  too_small_shown_ = false;
}

void TerminalConsole::redraw() {
  if (last_screen_) present(*last_screen_);
  else take_new_size();
}

void TerminalConsole::show_too_small() {
  erase();
  const std::string msg = "This terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                          "; the PC's screen needs at least 80 columns and 25 rows. Please enlarge it.";
  mvaddnstr(0, 0, msg.c_str(), COLS > 0 ? COLS * (LINES > 0 ? LINES : 1) : 0);
  refresh();
  drawn_valid_ = false;
  too_small_shown_ = true;
}

void TerminalConsole::draw_cell(int row, int col, Cell cell) {
  const CellLook look = cell_look(cell.attr, drawn_mode_, colours_);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.underline) attrs |= A_UNDERLINE;
  if (look.reverse) attrs |= A_REVERSE;
  if (look.blink) attrs |= A_BLINK;
  const short pair = colours_ == TerminalColours::none ? 0 : pair_of(look.colours);
  const uint8_t ch = look.blank ? ' ' : cell.ch;
  if (!utf8_ && narrow_glyph_[ch] != 0) {
    mvaddch(row, col, narrow_glyph_[ch] | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
    return;
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode[ch]), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);  // the bottom-right cell reports ERR but is drawn
}

void TerminalConsole::present(const Video& screen) {
  if (!active_) return;
  last_screen_ = &screen;
  if (g_resized) take_new_size();
  if (!fits()) {
    if (!too_small_shown_) show_too_small();
    return;
  }
  if (screen.mode() != drawn_mode_) {  // a monochrome adapter shows the same cells otherwise
    drawn_mode_ = screen.mode();
    drawn_valid_ = false;
  }
  if (!drawn_valid_) erase();
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) {
      const Cell cell = screen.cell(r, c);
      auto& old = drawn_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (drawn_valid_ && old == cell) continue;
      draw_cell(r, c, cell);
      old = cell;
    }
  if (!drawn_valid_) beside_drawn_ = false;
  drawn_valid_ = true;
  draw_beside();
  const CursorPos cur = screen.cursor();
  move(cur.row, cur.col);
  refresh();
}

std::vector<Event> TerminalConsole::poll(int timeout_ms) {
  const int64_t start = steady_ms();
  for (;;) {
    const int64_t left = timeout_ms < 0 ? -1 : std::max<int64_t>(0, start + timeout_ms - steady_ms());
    std::vector<Event> events = reader_->poll(static_cast<int>(left));
    if (!fits()) {
      // Keys typed at the request to enlarge the terminal would act on a screen
      // nobody sees: they are held back; only Ctrl-Break stays.
      const std::size_t before = events.size();
      std::erase_if(events, [](const Event& e) { return e.kind != EventKind::ctrl_break; });
      if (events.size() != before) beep();
    }
    if (!events.empty() || (timeout_ms >= 0 && steady_ms() - start >= timeout_ms)) return events;
  }
}

void TerminalConsole::beep() {
  if (active_) ::beep();
}

void TerminalConsole::shutdown(const Video& screen) {
  if (!active_) return;
  present(screen);
  restore_terminal();  // the title and the Alt key's mode given back
  active_ = false;
  // Draw the last screen once more as plain terminal output, so that it stays
  // visible after the program ends whatever the terminal does with its screens;
  // the cursor ends on the line below it, where the shell's prompt belongs.
  std::string out = "\x1b[H\x1b[2J";
  for (int r = 0; r < screen_rows; ++r) {
    uint8_t last_attr = 0;
    bool first = true;
    for (int c = 0; c < screen_cols; ++c) {
      const Cell cell = screen.cell(r, c);
      const CellLook look = cell_look(cell.attr, screen.mode(), colours_);
      if (first || cell.attr != last_attr) out += sgr_of(look, colours_);
      first = false;
      last_attr = cell.attr;
      const uint8_t ch = look.blank ? ' ' : cell.ch;
      out += utf8_ ? cp437_to_utf8(ch) : plain_text_[ch];
    }
    out += "\x1b[0m\r\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform::console
