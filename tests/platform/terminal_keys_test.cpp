// The keys of real terminals: every sequence their terminfo entries list decoded to
// its BIOS key, and the polling that gives a pending Esc without a wait of its own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/console/key_reader.h"
#include "platform/console/terminfo_keys.h"

namespace {

using namespace platform::console;
using platform::Key;

// ch is the character byte and scan the scan code. Arrows, function keys and the like have no
// character and carry ch 0, which ext fills in.
Event key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }
Event ext(uint8_t scan) { return key(0, scan); }
const Event next_diskette{EventKind::next_diskette, {}};
const Event screenshot{EventKind::screenshot, {}};
const Event end_program{EventKind::end_program, {}};

// The string capabilities of a terminfo entry, read with ncurses itself.
std::map<std::string, std::string> capabilities(const std::string& term, const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  // setupterm replaces the global cur_term of ncurses. The earlier terminal is kept and put back
  // at the end, so that other users of ncurses in this process are not left with the one deleted
  // here.
  TERMINAL* before = cur_term;
  const int fd = ::open("/dev/null", O_RDWR);
  int error = 0;
  // With an error pointer given, setupterm returns on an unknown terminal instead of ending the
  // process, and the map then stays empty.
  if (setupterm(term.c_str(), fd, &error) == OK) {
    for (const auto& n : names) {
      const char* v = tigetstr(const_cast<char*>(n.c_str()));
      // tigetstr gives null for a capability the entry lacks and -1 for a name that is no string
      // capability; both stay out of the map. The text is copied because it belongs to the
      // terminal that is deleted below.
      if (v && v != reinterpret_cast<const char*>(-1)) out[n] = v;
    }
    del_curterm(cur_term);
  }
  ::close(fd);
  set_curterm(before);
  return out;
}

// The event a capability must decode to under each of two ways of numbering the function keys. A
// default Event means that there is nothing to expect, and the test passes over it.
struct Expected {
  std::string cap;
  Event xterm_like;  // function keys in groups of twelve per modifier
  Event vt220_like;  // kf11 to kf20 as Shift-F1 to Shift-F10 (the Linux console)
};

std::vector<Expected> expected_keys() {
  std::vector<Expected> e;
  auto both = [&](const std::string& cap, Event ev) { e.push_back({cap, ev, ev}); };
  // kf1 to kf63 as xterm numbers them: plain, Shift, Ctrl, Ctrl-Shift (as Ctrl), Alt, Alt-Shift (as Alt).
  const uint8_t xterm_kf[63] = {
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86,  // F1-F12
      0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88,  // Shift
      0x5E, 0x5F, 0x60, 0x00, 0x01, 0x63, 0x64, 0x65, 0x02, 0x67, 0x89, 0x8A,  // Ctrl (F4: next diskette, F5: screenshot, F9: end)
      0x5E, 0x5F, 0x60, 0x00, 0x01, 0x63, 0x64, 0x65, 0x02, 0x67, 0x89, 0x8A,  // Ctrl-Shift
      0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C,  // Alt
      0x68, 0x69, 0x6A,                                                        // Alt-Shift
  };
  // The same number can be another key in this table: kf13 is 0x56, Shift-F3, here, but 0x54,
  // Shift-F1, in xterm_kf.
  const uint8_t vt220_kf[20] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
                                0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D};
  for (int n = 1; n <= 63; ++n) {
    const uint8_t x = xterm_kf[n - 1];
    // The values 0, 1 and 2 in the table are marks for the three events and not scan codes. For n
    // = 28, Ctrl-F4, the entry is 0 and the event next_diskette.
    const Event xe = x == 0 ? next_diskette : x == 1 ? screenshot : x == 2 ? end_program : ext(x);
    const Event ve = n <= 20 ? ext(vt220_kf[n - 1]) : Event{};
    e.push_back({"kf" + std::to_string(n), xe, ve});
  }
  // Plain and shifted names share a code, as kcub1 and kLFT do with 0x4B. The names ending in 5
  // are with Ctrl and those in 3 with Alt, and have codes of their own: 0x73 and 0x9B for the left
  // arrow.
  const std::pair<const char*, uint8_t> cursor[] = {
      {"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcuf1", 0x4D}, {"kcub1", 0x4B}, {"khome", 0x47}, {"kend", 0x4F},
      {"kich1", 0x52}, {"kdch1", 0x53}, {"kpp", 0x49},   {"knp", 0x51},   {"kcbt", 0x0F},  {"ka1", 0x47},
      {"ka3", 0x49},   {"kb2", 0x4C},   {"kbeg", 0x4C},  {"kc1", 0x4F},   {"kc3", 0x51},   {"kri", 0x48},
      {"kind", 0x50},  {"kLFT", 0x4B},  {"kRIT", 0x4D},  {"kHOM", 0x47},  {"kEND", 0x4F},  {"kIC", 0x52},
      {"kDC", 0x53},   {"kPRV", 0x49},  {"kNXT", 0x51},  {"kUP5", 0x8D},  {"kDN5", 0x91},  {"kLFT5", 0x73},
      {"kRIT5", 0x74}, {"kHOM5", 0x77}, {"kEND5", 0x75}, {"kPRV5", 0x84}, {"kNXT5", 0x76}, {"kIC5", 0x92},
      {"kDC5", 0x93},  {"kUP3", 0x98},  {"kDN3", 0xA0},   {"kLFT3", 0x9B}, {"kRIT3", 0x9D},
  };
  for (const auto& [cap, scan] : cursor) both(cap, ext(scan));
  both("kent", key(0x0D, 0x1C));
  return e;
}

TEST(TerminfoKeys, EverySequenceOfFiveEntriesIsItsKey) {
  const auto expected = expected_keys();
  std::vector<std::string> names;
  for (const auto& x : expected) names.push_back(x.cap);
  for (const std::string term : {"xterm-256color", "screen", "tmux-256color", "linux", "rxvt-unicode"}) {
    const auto table = load_terminal_key_table(term);
    // An entry that is not installed fails the test. The names required next keep an almost empty
    // entry from passing, since the loop below skips whatever is absent.
    ASSERT_TRUE(table) << term << " is not installed";
    const auto caps = capabilities(term, names);
    for (const char* must : {"kf1", "kf10", "kcuu1", "khome", "knp", "kdch1", "kcbt"})
      ASSERT_TRUE(caps.count(must)) << term << " lacks " << must;
    // xterm writes Shift-F1 with a modifier after a semicolon, ESC [1;2P. A kf13 without a
    // semicolon is a key sequence of its own, and the vt220 column applies; an entry without kf13
    // counts as xterm-like.
    const bool vt220 = caps.count("kf13") && caps.at("kf13").find(';') == std::string::npos;
    for (const auto& x : expected) {
      auto it = caps.find(x.cap);
      if (it == caps.end()) continue;
      const Event want = vt220 ? x.vt220_like : x.xterm_like;
      if (want == Event{}) continue;  // a number the BIOS has no key for
      // A new decoder for each sequence, so that bytes left waiting by one cannot join the next.
      // The expire call, well after the feed, brings out whatever was still held back for more
      // bytes.
      KeyDecoder d(*table);
      auto events = d.feed(it->second, 0);
      auto rest = d.expire(1000);
      events.insert(events.end(), rest.begin(), rest.end());
      ASSERT_EQ(events.size(), 1u) << term << " " << x.cap << " " << testing::PrintToString(it->second);
      EXPECT_EQ(events[0], want) << term << " " << x.cap << " " << testing::PrintToString(it->second);
    }
  }
}

// A terminal whose bytes arrive at given times, on a clock that moves only when the
// reader waits.
class FakeTerminal : public ByteSource {
 public:
  // Times are absolute and must be given in rising order, because read looks only at the front of
  // the queue.
  void arrive(int64_t at_ms, std::string bytes) { arrivals_.push_back({at_ms, std::move(bytes)}); }
  int64_t now_ms() override { return now_; }
  // Gives the front arrival if it falls within the timeout and moves the clock to its time;
  // otherwise the clock moves on by the whole timeout and the result is empty. A negative timeout
  // waits without limit. At time 0 with a timeout of 25, bytes due at 10 are returned and the
  // clock stands at 10.
  std::string read(int timeout_ms) override {
    // A reader that would loop or block for ever becomes an exception, here and below, so a fault
    // shows as a failed test and not as one that hangs.
    if (++reads_ > 1000) throw std::runtime_error("the reader spins without waiting");
    if (!arrivals_.empty() && (timeout_ms < 0 || arrivals_.front().first <= now_ + timeout_ms)) {
      // Bytes that arrived before this read must not turn the clock back.
      now_ = std::max(now_, arrivals_.front().first);
      std::string bytes = std::move(arrivals_.front().second);
      arrivals_.pop_front();
      return bytes;
    }
    if (timeout_ms < 0) throw std::runtime_error("the reader would wait for ever");
    now_ += timeout_ms;
    return {};
  }

 private:
  std::deque<std::pair<int64_t, std::string>> arrivals_;
  int64_t now_ = 0;
  int reads_ = 0;
};

TEST(KeyReader, AZeroWaitPollGivesAPendingEscOnceItsDelayHasPassed) {
  FakeTerminal term;
  // The decoder holds an Esc for 25 ms, as it may begin a sequence. The poll gets the byte at time
  // 0 and then has to wait until 25, although its caller asked for no wait.
  KeyReader reader(term, KeyDecoder(25));
  term.arrive(0, "\x1b");
  auto events = reader.poll(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0x1B, 0x01));
  EXPECT_GE(term.now_ms(), 25) << "the poll waited out the delay";
  EXPECT_TRUE(reader.poll(0).empty());
  EXPECT_LT(term.now_ms(), 26) << "with nothing pending a zero-wait poll does not wait";
}

TEST(KeyReader, TheRestOfASequenceWithinTheDelayMakesItOneKey) {
  FakeTerminal term;
  KeyReader reader(term, KeyDecoder(25));
  term.arrive(0, "\x1b");
  // 10 ms is inside the delay of 25, so the three bytes become one cursor-down key and no Esc is
  // given.
  term.arrive(10, "[B");
  auto events = reader.poll(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0, 0x50));
  term.arrive(100, "y");
  // With a negative wait the poll lasts until the bytes due at 100 arrive. A plain character has
  // scan code 0.
  events = reader.poll(-1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key('y', 0));
}

}  // namespace
