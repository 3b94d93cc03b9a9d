// The BIOS of x86 programs driven directly: registers in, the test PC's screen, keyboard
// and a real-mode memory out.
#include "platform/pc/bios/bios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "platform/console/headless_console.h"
#include "platform/console/key_script_console.h"
#include "platform/pc/bios/data_area.h"
#include "platform/pc/machine/pc.h"
#include "tests/support/expected_screens.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using namespace test_support;
using platform::pc::Bios;
using platform::pc::Registers;
using platform::pc::RealModeMemory;
namespace keys = platform::console::keys;
namespace bda = platform::pc::data_area;

std::string blank_screen() { return std::string(25, '\n'); }
// The same as a background for screen_with, whose first newline is dropped.
std::string blank() { return "\n" + blank_screen(); }

Registers regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
  return r;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct BiosRig {
  explicit BiosRig(const std::string& profile = basic_profile()) : pc(profile) {}
  TestPc pc;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(platform::pc::real_mode_memory_bytes);
  RealModeMemory memory{bytes};
  Bios bios{memory, pc.screen(), pc.pc->keyboard(), pc.pc->machine(), 640};

  Registers call(uint8_t n, Registers r) {
    EXPECT_EQ(bios.interrupt(n, r), Bios::Outcome::handled);
    return r;
  }
  Registers video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return call(0x10, regs(ax, bx, cx, dx));
  }
  void print(const std::string& text) {
    for (char c : text) video(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
  }
  uint16_t head() const { return memory.read16(bda::keyboard_head); }
  uint16_t tail() const { return memory.read16(bda::keyboard_tail); }
  uint32_t ticks() const { return memory.read16(bda::tick_count) | uint32_t{memory.read16(bda::tick_count + 2)} << 16; }
};

TEST(Bios, TeletypeCursorAndCharacterFunctionsDrawTheScreen) {
  BiosRig t;
  t.print("Hello\r\nWorld\b!");
  t.video(0x0200, 0, 0, 0x0A4E);  // row 10, column 78
  t.video(0x0941, 0x001E, 5);     // five 'A's on yellow on blue, wrapping to row 11
  t.video(0x0200, 0, 0, 0x0C00);
  t.video(0x0A7A, 0x00FF, 3);  // three 'z's keeping the attribute
  t.video(0x0200, 0, 0, 0x0A4F);
  const Registers read = t.video(0x0800);
  EXPECT_EQ(read.ax, 0x1E41);
  const Registers where = t.video(0x0300);
  EXPECT_EQ(where.dx, 0x0A4F) << "09h and 0Ah leave the cursor";
  const std::string rows_10_to_12 = std::string(78, ' ') + "AA\nAAA\nzzz";
  EXPECT_EQ(screen_text(t.pc.screen()), screen_with(blank(), {{0, "Hello\nWorl!"}, {10, rows_10_to_12}}));
  EXPECT_EQ(screen_attrs(t.pc.screen(), {{0x07, '.'}, {0x1E, 'Y'}}).substr(81 * 10, 81 * 2),
            std::string(78, '.') + "YY\n" + "YYY" + std::string(77, '.') + "\n");
}

TEST(Bios, ScrollsMoveAWindowAndBlankWithTheAttribute) {
  BiosRig t;
  for (int row = 0; row < 6; ++row) {
    t.video(0x0200, 0, 0, static_cast<uint16_t>(row << 8));
    t.print(std::string(12, static_cast<char>('a' + row)));
  }
  t.video(0x0602, 0x4F00, 0x0102, 0x0405);  // up 2 in rows 1-4, columns 2-5, white on red
  t.video(0x0701, 0x1700, 0x0008, 0x0509);  // down 1 in rows 0-5, columns 8-9
  EXPECT_EQ(screen_text(t.pc.screen()), screen_with(blank(), {{0, R"(
aaaaaaaa  aa
bbddddbbaabb
cceeeeccbbcc
dd    ddccdd
ee    eeddee
ffffffffeeff)"}}));
  EXPECT_EQ(screen_attrs(t.pc.screen(), {{0x07, '.'}, {0x4F, 'R'}, {0x17, 'B'}}).substr(0, 81 * 6),
            std::string("........BB") + std::string(70, '.') + "\n" +
                std::string(80, '.') + "\n" + std::string(80, '.') + "\n" +
                "..RRRR" + std::string(74, '.') + "\n" +
                "..RRRR" + std::string(74, '.') + "\n" +
                std::string(80, '.') + "\n");
  t.video(0x0600, 0x2000, 0x0000, 0xFFFF);  // AL 0 clears, a corner past the screen stops at its edge
  EXPECT_EQ(screen_text(t.pc.screen()), blank_screen());
  EXPECT_EQ(t.pc.screen().cell(24, 79), (Cell{' ', 0x20}));
}

TEST(Bios, TeletypeScrollsAtTheBottomAndRingsTheBell) {
  BiosRig t;
  t.video(0x0200, 0, 0, 0x1800);
  t.print("last\r\nnew\a");
  EXPECT_EQ(screen_text(t.pc.screen()), screen_with(blank(), {{23, "\nlast\nnew"}}));
  EXPECT_EQ(t.pc.console->beeps(), 1);
  EXPECT_EQ(t.video(0x0300).dx, 0x1803);
}

TEST(Bios, VideoMemoryIsTheScreen) {
  BiosRig t;
  const uint32_t b800 = 0xB8000;
  t.bios.video_write(b800 + (2 * 80 + 3) * 2, 'X');
  t.bios.video_write(b800 + (2 * 80 + 3) * 2 + 1, 0x4E);
  EXPECT_EQ(t.pc.screen().cell(2, 3), (Cell{'X', 0x4E}));
  t.print("hi");
  EXPECT_EQ(t.bios.video_read(b800), 'h');
  EXPECT_EQ(t.bios.video_read(b800 + 1), 0x07);
  EXPECT_EQ(t.bios.video_read(b800 + 2), 'i');
  EXPECT_EQ(t.bios.video_read(0xB0000), 0xFF) << "no monochrome memory in mode 3";
  EXPECT_EQ(t.bios.video_read(0xA0000), 0xFF);
  t.bios.video_write(0xB0000, 'M');
  EXPECT_EQ(t.bios.video_read(0xB0000), 0xFF);
}

TEST(Bios, HiddenPagesKeepTheirCellsAndChangePlacesWithTheScreen) {
  BiosRig t;
  const uint32_t page1 = 0xB8000 + 0x1000;
  t.print("page zero");
  t.bios.video_write(page1, 'P');
  t.bios.video_write(page1 + 1, 0x2F);
  t.video(0x0200, 0x0100, 0, 0x0304);  // page 1's cursor
  t.video(0x0E31, 0x0100);             // teletype goes to the visible page whatever BH says
  EXPECT_EQ(t.bios.video_read(page1), 'P');
  EXPECT_EQ(screen_row(t.pc.screen(), 0).substr(0, 10), "page zero1");

  t.video(0x0501);  // page 1 visible
  EXPECT_EQ(t.memory.read8(bda::active_page), 1);
  EXPECT_EQ(t.memory.read16(bda::page_offset), 0x1000);
  EXPECT_EQ(t.pc.screen().active_page(), 1);
  EXPECT_EQ(t.pc.screen().cell(0, 0), (Cell{'P', 0x2F}));
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{3, 4}));
  t.bios.video_write(page1 + 2, 'Q');
  EXPECT_EQ(t.pc.screen().cell(0, 1).ch, 'Q') << "writes to the page now visible show";

  t.video(0x0500);
  EXPECT_EQ(screen_row(t.pc.screen(), 0).substr(0, 10), "page zero1");
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{0, 10}));
  EXPECT_EQ(t.bios.video_read(page1 + 2), 'Q');
  t.video(0x0508);  // no page 8
  EXPECT_EQ(t.memory.read8(bda::active_page), 0);
}

TEST(Bios, SettingModesAndTheDataAreaOfEach) {
  BiosRig t;
  t.print("before");
  t.video(0x0003);
  EXPECT_EQ(screen_text(t.pc.screen()), blank_screen());
  EXPECT_EQ(t.memory.read8(bda::video_mode), 3);
  EXPECT_EQ(t.memory.read16(bda::crtc_base), 0x3D4);
  EXPECT_EQ(t.memory.read16(bda::cursor_shape), 0x0607);
  EXPECT_EQ(t.memory.read16(bda::equipment) & 0x30, 0x20);
  t.video(0x0001);  // 40 columns are shown in 80
  EXPECT_EQ(t.pc.screen().mode(), 3);
  EXPECT_EQ(t.video(0x0F00).ax, 0x5003);

  t.video(0x0007);
  EXPECT_EQ(t.pc.screen().mode(), 7);
  EXPECT_EQ(t.memory.read8(bda::video_mode), 7);
  EXPECT_EQ(t.memory.read16(bda::crtc_base), 0x3B4);
  EXPECT_EQ(t.memory.read16(bda::cursor_shape), 0x0B0C);
  EXPECT_EQ(t.memory.read16(bda::equipment) & 0x30, 0x30);
  const Registers mode = t.video(0x0F00);
  EXPECT_EQ(mode.ax, 0x5007);
  EXPECT_EQ(mode.bx >> 8, 0);
  t.bios.video_write(0xB0000, 'm');
  t.bios.video_write(0xB0001, 0x70);
  EXPECT_EQ(t.pc.screen().cell(0, 0), (Cell{'m', 0x70}));
  EXPECT_EQ(t.bios.video_read(0xB8000), 0xFF) << "no colour memory in mode 7";
  t.video(0x0501);
  EXPECT_EQ(t.pc.screen().active_page(), 0) << "mode 7 has one page";
  EXPECT_EQ(t.video(0x1A00).bx, 0x0007);
  const Registers info = t.video(0x1200, 0x0010);
  EXPECT_EQ(info.bx, 0x0103);

  t.video(0x0083);  // bit 7: the cells stay
  EXPECT_EQ(t.pc.screen().cell(0, 0), (Cell{'m', 0x70}));
  EXPECT_EQ(t.bios.video_read(0xB8000), 'm');
  EXPECT_EQ(t.video(0x1A00).bx, 0x0008);
  EXPECT_EQ(t.video(0x1200, 0x0010).bx, 0x0003);
}

TEST(Bios, AGraphicsModeEndsTheProgramWithANote) {
  const struct {
    uint16_t ax;
    const char* note;
  } cases[] = {{0x0013, "needs graphics mode 13h, which this PC does not have"},
               {0x0004, "needs graphics mode 04h, which this PC does not have"},
               {0x0092, "needs graphics mode 12h, which this PC does not have"}};
  for (const auto& c : cases) {
    BiosRig t;
    t.print("kept");
    Registers r = regs(c.ax);
    EXPECT_EQ(t.bios.interrupt(0x10, r), Bios::Outcome::end_program);
    EXPECT_EQ(t.bios.ending_note(), c.note);
    EXPECT_EQ(screen_row(t.pc.screen(), 0).substr(0, 4), "kept") << "the last screen stays for the note";
    EXPECT_EQ(t.memory.read8(bda::video_mode), 3);
  }
}

TEST(Bios, AdapterQueriesAnswerAsAVgaInText) {
  BiosRig t;
  EXPECT_EQ(t.video(0x1A00).ax & 0xFF, 0x1A);
  EXPECT_EQ(t.video(0x1A00).bx, 0x0008);
  const Registers ega = t.video(0x1200, 0x0010);
  EXPECT_EQ(ega.bx, 0x0003);
  EXPECT_EQ(ega.cx, 0x0009);
  EXPECT_EQ(t.video(0x1130, 0x0600).cx, 16);
  EXPECT_EQ(t.video(0x1130, 0x0600).dx & 0xFF, 24);
  t.video(0x1000, 0x3F05);  // palette register 5
  EXPECT_EQ(t.video(0x1007, 0x0005).bx >> 8, 0x3F);
  t.video(0x1010, 0x0021, 0x2A15, 0x3F00);  // DAC colour 21h
  const Registers dac = t.video(0x1015, 0x0021);
  EXPECT_EQ(dac.dx >> 8, 0x3F);
  EXPECT_EQ(dac.cx, 0x2A15);
  t.bios.port_out(0x3C7, 0x21);
  EXPECT_EQ(t.bios.port_in(0x3C9), 0x3F);
  EXPECT_EQ(t.bios.port_in(0x3C9), 0x2A);
  EXPECT_EQ(t.bios.port_in(0x3C9), 0x15);
  const Registers unknown = t.video(0x4F00, 0x1234, 0x5678, 0x9ABC);
  EXPECT_EQ(unknown.ax, 0x4F00) << "no VESA: registers as they were";
  EXPECT_EQ(unknown.bx, 0x1234);
}

TEST(Bios, WriteStringWithAndWithoutMovingTheCursor) {
  BiosRig t;
  const char text[] = "A\x1E" "B\x4F";
  for (uint16_t k = 0; k < 4; ++k) t.memory.write8(0x20000 + k, static_cast<uint8_t>(text[k]));
  Registers r = regs(0x1303, 0x0000, 2, 0x0504);
  r.es = 0x2000, r.bp = 0;
  t.call(0x10, r);
  EXPECT_EQ(t.pc.screen().cell(5, 4), (Cell{'A', 0x1E}));
  EXPECT_EQ(t.pc.screen().cell(5, 5), (Cell{'B', 0x4F}));
  EXPECT_EQ(t.video(0x0300).dx, 0x0506);
  r = regs(0x1300, 0x0070, 2, 0x0700);
  r.es = 0x2000, r.bp = 0;
  t.call(0x10, r);
  EXPECT_EQ(t.pc.screen().cell(7, 0), (Cell{'A', 0x70}));
  EXPECT_EQ(t.pc.screen().cell(7, 1), (Cell{0x1E, 0x70}));
  EXPECT_EQ(t.video(0x0300).dx, 0x0506) << "AL bit 0 clear: the cursor stays";
}

TEST(Bios, TheDataAreaFollowsThePc) {
  BiosRig t;
  EXPECT_EQ(t.memory.read16(bda::equipment), t.pc.pc->machine().equipment_word());
  EXPECT_EQ(t.call(0x11, regs(0)).ax, t.pc.pc->machine().equipment_word());
  EXPECT_EQ(t.memory.read16(bda::memory_kb), 640);
  EXPECT_EQ(t.call(0x12, regs(0)).ax, 640);
  EXPECT_EQ(t.memory.read16(bda::columns), 80);
  EXPECT_EQ(t.memory.read8(bda::rows_minus_one), 24);
  EXPECT_EQ(t.memory.read16(bda::page_bytes), 0x1000);
  EXPECT_EQ(t.memory.read16(bda::buffer_start), 0x1E);
  EXPECT_EQ(t.memory.read16(bda::buffer_end), 0x3E);
  EXPECT_EQ(t.head(), 0x1E);
  EXPECT_EQ(t.tail(), 0x1E);
  // DOS output moves the cursor behind the BIOS's back: the next call sees it.
  for (char c : std::string("dos")) t.pc.screen().teletype(static_cast<uint8_t>(c));
  EXPECT_EQ(t.video(0x0300).dx, 0x0003);
  EXPECT_EQ(t.memory.read16(bda::cursor_positions), 0x0003);
  // A program starts where the prompt left the cursor.
  t.pc.screen().set_cursor({5, 7});
  t.bios.reset();
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{5, 7}));
  EXPECT_EQ(t.video(0x0300).dx, 0x0507);
  t.pc.screen().set_cursor({0, 3});
  // A cursor put off the screen (to hide it) is kept as asked.
  t.video(0x0200, 0, 0, 0x1900);
  EXPECT_EQ(t.video(0x0300).dx, 0x1900);
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{0, 3}));

  const uint32_t seconds = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }();
  const double expected_ticks = seconds * 18.2065;
  EXPECT_NEAR(static_cast<double>(t.ticks()), expected_ticks, 18.2065 * 3) << "ticks since midnight";
}

TEST(Bios, KeysReadThroughTheBufferAtFortyOneE) {
  BiosRig t;
  t.pc.console->type_ahead(Key{'a', 0x1E}).type_ahead(Key{'b', 0x30});
  Registers r = t.call(0x16, regs(0x0100));
  EXPECT_FALSE(r.flags & Registers::zero);
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_EQ(t.head(), 0x1E);
  EXPECT_EQ(t.tail(), 0x22);
  EXPECT_EQ(t.memory.read16(0x41E), 0x1E61);
  EXPECT_EQ(t.memory.read16(0x420), 0x3062);
  EXPECT_EQ(t.call(0x16, regs(0x0000)).ax, 0x1E61);
  EXPECT_EQ(t.head(), 0x20);
  EXPECT_EQ(t.call(0x16, regs(0x1000)).ax, 0x3062);
  EXPECT_EQ(t.head(), t.tail());
  r = t.call(0x16, regs(0x0100));
  EXPECT_TRUE(r.flags & Registers::zero) << "nothing waiting";

  // A blocking read waits for the console's key.
  t.pc.console->key(keys::enter);
  EXPECT_EQ(t.call(0x16, regs(0x0000)).ax, 0x1C0D);
  // F12 exists only on an enhanced keyboard: 00h and 01h pass over it, 10h gives it.
  t.pc.console->type_ahead(Key{0, 0x86}).type_ahead(Key{'x', 0x2D});
  EXPECT_EQ(t.call(0x16, regs(0x1100)).ax, 0x8600);
  EXPECT_EQ(t.call(0x16, regs(0x0100)).ax, 0x2D78);
  EXPECT_EQ(t.call(0x16, regs(0x0000)).ax, 0x2D78);
  EXPECT_EQ(t.call(0x16, regs(0x0200)).ax & 0xFF, 0);

  // Ctrl-Break stores 0000h and marks the break flag at 40:71h.
  EXPECT_EQ(t.memory.read8(bda::break_flag), 0);
  t.pc.pc->machine().set_break_mode(BreakMode::polled);  // the program looks for it itself
  t.pc.console->type_ahead_break();
  r = t.call(0x16, regs(0x0100));
  EXPECT_FALSE(r.flags & Registers::zero);
  EXPECT_EQ(r.ax, 0x0000);
  EXPECT_EQ(t.memory.read8(bda::break_flag), 0x80);
}

// A program empties the buffer by setting the head to the tail, or stores a key at the
// tail itself: DOS's reads see the same keys as the BIOS's.
TEST(Bios, AProgramsChangesToTheBufferReachThePcsKeyboard) {
  BiosRig t;
  t.pc.console->type_ahead(Key{'a', 0x1E}).type_ahead(Key{'b', 0x30});
  t.call(0x16, regs(0x0100));
  ASSERT_EQ(t.tail(), 0x22);
  t.memory.write16(bda::keyboard_head, t.tail());  // flush
  EXPECT_TRUE(t.call(0x16, regs(0x0100)).flags & Registers::zero);
  EXPECT_FALSE(t.pc.pc->keyboard().peek_key()) << "the PC's own buffer is empty too";

  const uint16_t at = t.tail();
  t.memory.write16(bda::base + at, 0x2C7A);  // 'z' stuffed at the tail
  t.memory.write16(bda::keyboard_tail, static_cast<uint16_t>(at + 2));
  t.call(0x16, regs(0x0100));
  ASSERT_TRUE(t.pc.pc->keyboard().peek_key());
  EXPECT_EQ(*t.pc.pc->keyboard().peek_key(), (Key{'z', 0x2C}));
  EXPECT_EQ(t.pc.pc->keyboard().read_char(), 'z');
  EXPECT_TRUE(t.call(0x16, regs(0x0100)).flags & Registers::zero) << "DOS took it: the copy follows";
  EXPECT_EQ(t.head(), t.tail());

  // The buffer wraps at its end; a key stored through 05h lands after the program's.
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(t.call(0x16, regs(0x0500, 0, static_cast<uint16_t>(0x1E00 | ('a' + k % 26)))).ax & 0xFF, 0);
    EXPECT_EQ(t.call(0x16, regs(0x0000)).ax & 0xFF, 'a' + k % 26);
  }
  for (int k = 0; k < 15; ++k) t.call(0x16, regs(0x0500, 0, 0x1E61));
  EXPECT_EQ(t.call(0x16, regs(0x0500, 0, 0x1E61)).ax & 0xFF, 1) << "a full buffer takes no more";
}

// A line pasted into the terminal: 40 keys at once. The copy at 40:1Eh holds 15 of
// them; as a program takes keys, through INT 16h or by moving the head itself, the
// rest follow in order.
TEST(Bios, KeysSentAheadOfTheBufferFollowAsItEmpties) {
  BiosRig t;
  const std::string line = "ECHO abcdefghijklmnopqrstuvwxyz0123456789";
  for (char c : line) t.pc.console->type_ahead(Key{static_cast<uint8_t>(c), 0x1E});
  t.call(0x16, regs(0x0100));
  EXPECT_EQ((t.tail() - t.head() + 32) % 32, 30) << "15 keys in the copy";
  std::string read;
  for (int k = 0; k < 20; ++k) read += static_cast<char>(t.call(0x16, regs(0x0000)).ax & 0xFF);
  // The program takes five keys itself: the head moves on past them.
  for (int k = 0; k < 5; ++k) {
    read += static_cast<char>(t.memory.read8(bda::base + t.head()));
    t.memory.write16(bda::keyboard_head, static_cast<uint16_t>(t.head() + 2 == bda::keyboard_buffer_end ? bda::keyboard_buffer_start : t.head() + 2));
  }
  while (!(t.call(0x16, regs(0x0100)).flags & Registers::zero))
    read += static_cast<char>(t.call(0x16, regs(0x0000)).ax & 0xFF);
  EXPECT_EQ(read, line);
  EXPECT_EQ(t.pc.console->beeps(), 0);
}

TEST(Bios, TheKeyboardControllerGivesMakeAndBreakCodesForInt9) {
  BiosRig t;
  t.memory.write16(0x24, 0x0100);  // the program's own INT 9 handler
  EXPECT_FALSE(t.bios.key_arrived());
  t.pc.console->type_ahead(Key{'q', 0x10});
  sleep_ms(3);  // past the breath's pace
  ASSERT_TRUE(t.bios.key_arrived());
  EXPECT_EQ(t.bios.port_in(0x64) & 1, 1) << "output buffer full";
  EXPECT_FALSE(t.bios.key_arrived()) << "each code is announced once";
  // A program's handler reads the code, then chains to the BIOS's.
  EXPECT_EQ(t.bios.port_in(0x60), 0x10);
  EXPECT_EQ(t.bios.port_in(0x64) & 1, 0);
  Registers r;
  t.call(0x09, r);
  sleep_ms(15);  // the keyboard sends the next code a little later
  ASSERT_TRUE(t.bios.key_arrived());
  t.call(0x09, r);  // the BIOS's own handler alone takes the break code
  EXPECT_EQ(t.bios.port_in(0x60), 0x90);
  EXPECT_FALSE(t.bios.key_arrived());
  EXPECT_EQ(t.call(0x16, regs(0x0000)).ax, 0x1071) << "the key is in the buffer";

  // A handler of the program's own that keeps the code from the BIOS keeps the key too.
  t.pc.console->type_ahead(Key{'e', 0x12}).type_ahead(Key{'f', 0x21});
  sleep_ms(15);
  ASSERT_TRUE(t.bios.key_arrived());
  EXPECT_EQ(t.bios.port_in(0x60), 0x12);
  EXPECT_FALSE(t.bios.key_arrived()) << "the next code waits a while for the BIOS";
  sleep_ms(60);
  ASSERT_TRUE(t.bios.key_arrived());
  EXPECT_EQ(t.bios.port_in(0x60), 0x92);
  EXPECT_EQ(t.call(0x16, regs(0x0100)).ax, 0x2166) << "'e' left the buffer, 'f' waits";

  // IRQ 1 masked: no INT 9, but a program polling the controller has the codes, of 'f'
  // now; the BIOS never saw them, so 'f' leaves the buffer too.
  t.bios.port_out(0x21, 0x02);
  sleep_ms(60);
  EXPECT_FALSE(t.bios.key_arrived());
  EXPECT_EQ(t.bios.port_in(0x64) & 1, 1);
  EXPECT_EQ(t.bios.port_in(0x60), 0x21);
  sleep_ms(60);
  EXPECT_EQ(t.bios.port_in(0x60), 0xA1);
  EXPECT_TRUE(t.call(0x16, regs(0x0100)).flags & Registers::zero);
  t.bios.port_out(0x21, 0x00);

  // With the BIOS's own handler in vector 9 a program reading port 60h takes no key.
  t.memory.write16(0x24, 0);
  t.pc.console->type_ahead(Key{'g', 0x22});
  sleep_ms(60);
  ASSERT_TRUE(t.bios.key_arrived());
  EXPECT_EQ(t.bios.port_in(0x60), 0x22);
  EXPECT_EQ(t.bios.port_in(0x60), 0x22) << "the code stays until the next comes";
  sleep_ms(15);
  EXPECT_TRUE(t.bios.key_arrived()) << "the BIOS took the code: the next comes soon";
  EXPECT_EQ(t.bios.port_in(0x60), 0xA2);
  sleep_ms(60);
  t.bios.key_arrived();
  EXPECT_EQ(t.call(0x16, regs(0x0000)).ax, 0x2267);
  t.bios.port_out(0x21, 0x00);
}

TEST(Bios, TheTimerChipCountsAsItRuns) {
  BiosRig t;
  const auto read_latched = [&t](uint8_t channel) {
    t.bios.port_out(0x43, static_cast<uint8_t>(channel << 6));
    const uint8_t low = t.bios.port_in(static_cast<uint16_t>(0x40 + channel));
    return static_cast<uint16_t>(low | t.bios.port_in(static_cast<uint16_t>(0x40 + channel)) << 8);
  };
  // Channel 0 in mode 2 with a count of 50000: every read lies within it and they move.
  t.bios.port_out(0x43, 0x34);
  t.bios.port_out(0x40, 0x50);
  t.bios.port_out(0x40, 0xC3);
  std::vector<uint16_t> seen;
  for (int k = 0; k < 50; ++k) {
    seen.push_back(read_latched(0));
    sleep_ms(1);
  }
  for (uint16_t v : seen) EXPECT_LE(v, 50000);
  EXPECT_GT(std::set<uint16_t>(seen.begin(), seen.end()).size(), 10u);

  // A latch holds its count however long it waits to be read; a second latch before
  // the read keeps the first.
  t.bios.port_out(0x43, 0x00);
  sleep_ms(10);
  t.bios.port_out(0x43, 0x00);
  const uint16_t early = static_cast<uint16_t>(t.bios.port_in(0x40) | t.bios.port_in(0x40) << 8);
  const uint16_t late = read_latched(0);
  EXPECT_GE((early - late + 50000) % 50000, 3000) << early << " then " << late;

  // Low byte only (access 1): reads give the low byte each time.
  t.bios.port_out(0x43, 0x94);  // channel 2, low byte, mode 2
  t.bios.port_out(0x42, 200);
  for (int k = 0; k < 20; ++k) EXPECT_LE(t.bios.port_in(0x42), 200);

  // A new rate for channel 0 is the rate of INT 8: 1,000 a second.
  t.bios.port_out(0x43, 0x36);
  t.bios.port_out(0x40, 0xA9);
  t.bios.port_out(0x40, 0x04);
  EXPECT_LT(t.bios.timer_ticks_due(), 20u) << "counted from the loading, not from the start";
  sleep_ms(40);
  EXPECT_GE(t.bios.timer_ticks_due(), 20u);
}

TEST(Bios, TimerTicksComeAtEighteenAndAFifthAndFewAtOnce) {
  BiosRig t;
  t.bios.timer_ticks_due();
  sleep_ms(120);  // at least two ticks' time
  const unsigned due = t.bios.timer_ticks_due();
  EXPECT_GE(due, 1u);
  EXPECT_LE(due, 2u) << "a stall gives a few ticks, not all";
  sleep_ms(600);
  EXPECT_LE(t.bios.timer_ticks_due(), 2u);
  EXPECT_EQ(t.bios.timer_ticks_due(), 0u) << "the dropped ticks do not come later";
  t.bios.port_out(0x21, 0x01);  // IRQ 0 masked
  sleep_ms(120);
  EXPECT_EQ(t.bios.timer_ticks_due(), 0u);
}

TEST(Bios, TheTickCountAdvancesAndPassesMidnight) {
  BiosRig t;
  t.call(0x1A, regs(0x0100, 0, 0x0018, 0x00AF));  // one tick before midnight
  EXPECT_EQ(t.ticks(), 0x1800AFu);
  sleep_ms(120);
  t.bios.timer_ticks_due();
  EXPECT_LT(t.ticks(), 10u);
  EXPECT_EQ(t.memory.read8(bda::midnight), 1);
  Registers r = t.call(0x1A, regs(0x0000));
  EXPECT_EQ(r.al(), 1);
  EXPECT_LT((uint32_t{r.cx} << 16) | r.dx, 10u);
  EXPECT_EQ(t.call(0x1A, regs(0x0000)).al(), 0) << "reading clears the flag";

  // A count the program writes at 40:6Ch itself counts on from there.
  t.memory.write16(bda::tick_count, 1000);
  t.memory.write16(bda::tick_count + 2, 0);
  t.bios.timer_ticks_due();  // the engine's next look, a few milliseconds on
  sleep_ms(120);
  r = t.call(0x1A, regs(0x0000));
  EXPECT_GE(r.dx, 1001);
  EXPECT_LT(r.dx, 1100);
}

TEST(Bios, TheClockChipGivesTheHostsTimeInBcd) {
  BiosRig t;
  const auto bcd = [](int v) { return static_cast<uint16_t>((v / 10) << 4 | v % 10); };
  std::tm before{}, after{};
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &before);
  Registers time = t.call(0x1A, regs(0x0200));
  Registers date = t.call(0x1A, regs(0x0400));
  now = std::time(nullptr);
  localtime_r(&now, &after);
  EXPECT_FALSE(time.flags & Registers::carry);
  const uint16_t cx_before = static_cast<uint16_t>(bcd(before.tm_hour) << 8 | bcd(before.tm_min));
  const uint16_t cx_after = static_cast<uint16_t>(bcd(after.tm_hour) << 8 | bcd(after.tm_min));
  EXPECT_TRUE(time.cx == cx_before || time.cx == cx_after) << std::hex << time.cx;
  EXPECT_EQ(date.cx, static_cast<uint16_t>(bcd((after.tm_year + 1900) / 100) << 8 | bcd(after.tm_year % 100)));
  EXPECT_EQ(date.dx, static_cast<uint16_t>(bcd(after.tm_mon + 1) << 8 | bcd(after.tm_mday)));
  t.bios.port_out(0x70, 0x09);
  EXPECT_EQ(t.bios.port_in(0x71), bcd(after.tm_year % 100));

  // Setting the chip's time moves what it gives, not the host's clock.
  EXPECT_FALSE(t.call(0x1A, regs(0x0300, 0, 0x0330, 0x1500)).flags & Registers::carry);
  time = t.call(0x1A, regs(0x0200));
  EXPECT_EQ(time.cx, 0x0330);
  EXPECT_TRUE(t.call(0x1A, regs(0x0300, 0, 0x2599, 0)).flags & Registers::carry) << "no hour 25";
}

TEST(Bios, TheStatusPortTogglesSoRetraceLoopsEnd) {
  BiosRig t;
  std::set<uint8_t> display_enable, vertical;
  const auto start = std::chrono::steady_clock::now();
  while ((display_enable.size() < 2 || vertical.size() < 2) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    const uint8_t status = t.bios.port_in(0x3DA);
    display_enable.insert(status & 0x01);
    vertical.insert(status & 0x08);
  }
  EXPECT_EQ(display_enable.size(), 2u);
  EXPECT_EQ(vertical.size(), 2u);
  // Outside the vertical retrace the display enable bit changes from one read to the next.
  int outside = 0, changes = 0;
  uint8_t before = t.bios.port_in(0x3DA);
  const auto second_start = std::chrono::steady_clock::now();
  while (outside < 1000 && std::chrono::steady_clock::now() - second_start < std::chrono::seconds(10)) {
    const uint8_t now = t.bios.port_in(0x3DA);
    if (!((now | before) & 0x08)) {
      ++outside;
      changes += (now & 1) != (before & 1);
    }
    before = now;
  }
  EXPECT_EQ(outside, 1000);
  EXPECT_GT(changes, outside / 2);
  EXPECT_EQ(t.bios.port_in(0x3BA), 0xFF) << "no monochrome status port in mode 3";
  EXPECT_EQ(t.bios.port_in(0x2F8), 0xFF) << "nothing at an unknown port";
}

TEST(Bios, TheCursorRegistersAreTheScreensCursor) {
  BiosRig t;
  const uint16_t at = 12 * 80 + 40;
  t.bios.port_out(0x3D4, 0x0E);
  t.bios.port_out(0x3D5, static_cast<uint8_t>(at >> 8));
  t.bios.port_out(0x3D4, 0x0F);
  t.bios.port_out(0x3D5, static_cast<uint8_t>(at));
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{12, 40}));
  EXPECT_EQ(t.video(0x0300).dx, 0x0C28);
  t.video(0x0200, 0, 0, 0x0305);
  t.bios.port_out(0x3D4, 0x0F);
  EXPECT_EQ(t.bios.port_in(0x3D5), static_cast<uint8_t>(3 * 80 + 5));
  // High byte first, making a place off the screen for a moment: the low byte completes it.
  t.video(0x0200, 0, 0, 0x0300);  // location F0h
  t.bios.port_out(0x3D4, 0x0E);
  t.bios.port_out(0x3D5, 0x07);
  t.bios.port_out(0x3D4, 0x0F);
  t.bios.port_out(0x3D5, 0x00);
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{22, 32}));
  t.bios.port_out(0x3D4, 0x0A);
  t.bios.port_out(0x3D5, 0x20);  // the cursor's start line: kept
  EXPECT_EQ(t.bios.port_in(0x3D5), 0x20);

  t.video(0x0007);
  t.bios.port_out(0x3B4, 0x0E);
  t.bios.port_out(0x3B5, 0x00);
  t.bios.port_out(0x3B4, 0x0F);
  t.bios.port_out(0x3B5, 81);
  EXPECT_EQ(t.pc.screen().cursor(), (CursorPos{1, 1}));
  EXPECT_EQ(t.bios.port_in(0x3D5), 0xFF) << "the colour controller is not there in mode 7";
}

TEST(Bios, SpeakerA20AndTheRefreshBit) {
  BiosRig t;
  t.bios.port_out(0x61, 0x03);
  EXPECT_EQ(t.pc.console->beeps(), 1);
  EXPECT_EQ(t.bios.port_in(0x61) & 0x03, 0x03);
  t.bios.port_out(0x61, 0x00);
  t.bios.port_out(0x61, 0x03);
  EXPECT_EQ(t.pc.console->beeps(), 1) << "the notes of a tune ring once";
  std::set<uint8_t> refresh;
  for (int k = 0; k < 100000 && refresh.size() < 2; ++k) refresh.insert(t.bios.port_in(0x61) & 0x10);
  EXPECT_EQ(refresh.size(), 2u);

  EXPECT_FALSE(t.memory.a20());
  t.bios.port_out(0x92, 0x02);
  EXPECT_TRUE(t.memory.a20());
  EXPECT_EQ(t.bios.port_in(0x92) & 0x02, 0x02);
  t.bios.port_out(0x64, 0xD1);
  t.bios.port_out(0x60, 0xDD);  // output port with A20 off
  EXPECT_FALSE(t.memory.a20());
}

// A program polling the clock or the timer in a tight loop calls no DOS and reads no
// key, yet the screen it draws is presented and a key typed reaches the buffer.
TEST(Bios, BusyPollingLetsThePcPresentAndTakeKeys) {
  const struct {
    const char* what;
    std::function<void(BiosRig&)> poll;
  } cases[] = {{"INT 1Ah", [](BiosRig& t) { t.call(0x1A, regs(0x0000)); }},
               {"port 40h", [](BiosRig& t) { t.bios.port_in(0x40); }},
               {"timer ticks", [](BiosRig& t) { t.bios.timer_ticks_due(); }}};
  for (const auto& c : cases) {
    BiosRig t;
    t.pc.console->clock_step(platform::pc::frame_interval_ms + 1).capture_frames();
    t.bios.video_write(0xB8000, 'Z');
    t.pc.console->type_ahead_later(2, Key{'k', 0x25});
    const auto start = std::chrono::steady_clock::now();
    while ((t.head() == t.tail() || t.pc.console->frames().empty() ||
            t.pc.console->frames().back().cell(0, 0).ch != 'Z') &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
      c.poll(t);
    EXPECT_NE(t.head(), t.tail()) << c.what << ": the key reached 40:1Eh";
    ASSERT_FALSE(t.pc.console->frames().empty()) << c.what;
    EXPECT_EQ(t.pc.console->frames().back().cell(0, 0).ch, 'Z') << c.what;
  }
}

// A key script types when the program reads the keyboard; a program that only polls
// (a game's loop on INT 16h 01h) reads it too, though no single look waits.
TEST(Bios, AKeyScriptTypesForAProgramThatOnlyPolls) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "c");
  platform::pc::Pc pc(platform::pc::parse_profile("drive C: c\nstart C:\\\n", dir.path()),
                      std::make_unique<platform::console::KeyScriptConsole>(
                          platform::console::parse_key_script("type \"go\"\n", "polling"),
                          std::make_unique<platform::console::HeadlessConsole>(), false));
  std::vector<uint8_t> bytes(platform::pc::real_mode_memory_bytes);
  RealModeMemory memory{bytes};
  Bios bios{memory, pc.screen(), pc.keyboard(), pc.machine(), 640};
  bios.reset();
  std::string typed;
  for (int look = 0; look < 10000 && typed.size() < 2; ++look) {
    Registers r = regs(0x0100);
    ASSERT_EQ(bios.interrupt(0x16, r), Bios::Outcome::handled);
    if (r.flags & Registers::zero) continue;
    r = regs(0x0000);
    bios.interrupt(0x16, r);
    typed += static_cast<char>(r.al());
  }
  EXPECT_EQ(typed, "go");
}

TEST(Bios, OtherServicesAnswerNotInstalled) {
  BiosRig t;
  EXPECT_EQ(t.call(0x33, regs(0x0000, 0xFFFF)).ax, 0) << "no mouse driver";
  EXPECT_EQ(t.call(0x33, regs(0x0000, 0xFFFF)).bx, 0);
  EXPECT_EQ(t.call(0x67, regs(0x4000)).ah(), 0x84) << "no expanded memory";
  EXPECT_EQ(t.call(0x2F, regs(0x4300)).al(), 0) << "no XMS driver";
  Registers r = t.call(0x15, regs(0xC000));
  EXPECT_TRUE(r.flags & Registers::carry);
  EXPECT_EQ(r.ah(), 0x86);
  Registers dos = regs(0x3000);
  EXPECT_EQ(t.bios.interrupt(0x21, dos), Bios::Outcome::not_mine);
}

}  // namespace
