#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include "install/screen/keys.h"

namespace {

using namespace platform::console;
using platform::Key;

Event key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }

std::string shown(const std::string& bytes) { return testing::PrintToString(bytes); }

// What a decoder makes of bytes that arrive together, the pending rest given after the delay.
std::vector<Event> decode_all(KeyDecoder& d, const std::string& bytes) {
  auto events = d.feed(bytes, 0);
  auto rest = d.expire(1000);
  events.insert(events.end(), rest.begin(), rest.end());
  return events;
}

// Every key the installer's key table knows, in the common forms of xterm, tmux,
// screen and the Linux console, without a terminfo table.
TEST(KeyDecoder, CommonFormsBecomeBiosKeys) {
  struct Case {
    const char* bytes;
    Event event;
  };
  const Case cases[] = {
      {"\r", key(0x0D, 0x1C)},          {"\n", key(0x0D, 0x1C)},         {"\x1bOM", key(0x0D, 0x1C)},
      {"\t", key(0x09, 0x0F)},          {"\x7f", key(0x08, 0x0E)},       {"\x08", key(0x7F, 0x0E)},
      {"a", key('a', 0)},               {" ", key(' ', 0x39)},           {"\x1bOq", key('1', 0)},
      {"\x1b[A", key(0, 0x48)},         {"\x1bOA", key(0, 0x48)},        {"\x1b[B", key(0, 0x50)},
      {"\x1b[C", key(0, 0x4D)},         {"\x1b[D", key(0, 0x4B)},        {"\x1b[H", key(0, 0x47)},
      {"\x1b[1~", key(0, 0x47)},        {"\x1bOH", key(0, 0x47)},        {"\x1b[F", key(0, 0x4F)},
      {"\x1b[4~", key(0, 0x4F)},        {"\x1b[5~", key(0, 0x49)},       {"\x1b[6~", key(0, 0x51)},
      {"\x1b[2~", key(0, 0x52)},        {"\x1b[3~", key(0, 0x53)},       {"\x1b[Z", key(0, 0x0F)},
      {"\x1bOP", key(0, 0x3B)},         {"\x1b[11~", key(0, 0x3B)},      {"\x1bOQ", key(0, 0x3C)},
      {"\x1b[[A", key(0, 0x3B)},        {"\x1b[[B", key(0, 0x3C)},       {"\x1b[[E", key(0, 0x3F)},
      {"\x1b[15~", key(0, 0x3F)},       {"\x1b[21~", key(0, 0x44)},      {"\x1b[23~", key(0, 0x85)},
      {"\x1b[1;2P", key(0, 0x54)},      {"\x1b[15;2~", key(0, 0x58)},    {"\x1b[21;2~", key(0, 0x5D)},
      {"\x1b[25~", key(0, 0x56)},       {"\x1b[34~", key(0, 0x5D)},      {"\x1bO2P", key(0, 0x54)},
      {"\x1b[1;5P", key(0, 0x5E)},      {"\x1b[21;5~", key(0, 0x67)},    {"\x1b[1;5D", key(0, 0x73)},
      {"\x1b[1;5C", key(0, 0x74)},      {"\x1b[1;5F", key(0, 0x75)},     {"\x1b[1;5H", key(0, 0x77)},
      {"\x1b[6;5~", key(0, 0x76)},      {"\x1b[5;5~", key(0, 0x84)},     {"\x1b" "c", key(0, 0x2E)},
      {"\x1bt", key(0, 0x14)},          {"\x1bl", key(0, 0x26)},         {"\xc3\xa9", key(0x82, 0)},
      {"\x03", Event{EventKind::ctrl_break, {}}},                         {"\x1b[1;5S", Event{EventKind::next_diskette, {}}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    auto events = d.feed(c.bytes, 0);
    ASSERT_EQ(events.size(), 1u) << "bytes: " << shown(c.bytes);
    EXPECT_EQ(events[0], c.event) << "bytes: " << shown(c.bytes);
  }
}

// rxvt-unicode's modified keys: "^" Ctrl, "$" Shift, "@" Ctrl-Shift after the vt220
// numbers, lower-case finals for the modified arrows; Ctrl-F4 changes the diskette
// there too, and Alt-D (Esc d, as the Linux console sends it) everywhere.
TEST(KeyDecoder, RxvtModifiedKeysAndTheSecondDisketteKey) {
  const Event diskette{EventKind::next_diskette, {}};
  const Event screenshot{EventKind::screenshot, {}};
  struct Case {
    const char* bytes;
    Event event;
  };
  const Case cases[] = {
      {"\x1b[14^", diskette},          {"\x1b[11^", key(0, 0x5E)},  {"\x1b[21^", key(0, 0x67)},
      {"\x1b[15^", screenshot},        {"\x1b[23^", key(0, 0x89)},  {"\x1b[24^", key(0, 0x8A)},
      {"\x1b[25^", key(0, 0x60)},      {"\x1b[34^", key(0, 0x67)},  {"\x1b[23@", key(0, 0x89)},
      {"\x1b[26@", diskette},          {"\x1b[23$", key(0, 0x87)},  {"\x1b[24$", key(0, 0x88)},
      {"\x1b[7^", key(0, 0x77)},       {"\x1b[8^", key(0, 0x75)},   {"\x1b[5^", key(0, 0x84)},
      {"\x1b[6^", key(0, 0x76)},       {"\x1b[2^", key(0, 0x92)},   {"\x1b[3^", key(0, 0x93)},
      {"\x1b[7$", key(0, 0x47)},       {"\x1b[8$", key(0, 0x4F)},   {"\x1b[3$", key(0, 0x53)},
      {"\x1b[a", key(0, 0x48)},        {"\x1b[b", key(0, 0x50)},    {"\x1b[c", key(0, 0x4D)},
      {"\x1b[d", key(0, 0x4B)},        {"\x1bOa", key(0, 0x8D)},    {"\x1bOb", key(0, 0x91)},
      {"\x1bOc", key(0, 0x74)},        {"\x1bOd", key(0, 0x73)},    {"\x1b\x1b[14^", key(0, 0x01)},
      {"\x1b" "d", diskette},          {"\x1b" "D", diskette},      {"\x1b[15;5~", screenshot},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    auto events = d.feed(c.bytes, 0);
    ASSERT_EQ(events.size(), 1u) << "bytes: " << shown(c.bytes);
    EXPECT_EQ(events[0], c.event) << "bytes: " << shown(c.bytes);
  }
  // rxvt's Shift end is no key in pieces of its own: the key after it still arrives.
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b[23", 0).empty());
  auto events = d.feed("$y", 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0, 0x87));
  EXPECT_EQ(events[1], key('y', 0));
}

// Alt with anything but a letter the installer's table lists is an extended key the
// menus ignore: never an Esc followed by the key.
TEST(KeyDecoder, AltWithoutAListedLetterIsOtherspec) {
  using install::screen::KeySym;
  const char* const cases[] = {
      "\x1b" "1", "\x1b" "0", "\x1b\r", "\x1b\n", "\x1b ", "\x1b\x7f", "\x1b\x08", "\x1b\t", "\x1b=", "\x1b-",
      "\x1b!", "\x1b\xc3\xa9", "\x1b[", "\x1bO", "\x1b\x1b[A", "\x1b\x1bOP", "\x1bx",
  };
  for (const char* bytes : cases) {
    KeyDecoder d;
    auto events = decode_all(d, bytes);
    ASSERT_EQ(events.size(), 1u) << "bytes: " << shown(bytes);
    ASSERT_EQ(events[0].kind, EventKind::key) << "bytes: " << shown(bytes);
    const Key k = events[0].key;
    EXPECT_EQ(install::screen::key_symbol(k.ch, k.scan).sym, KeySym::otherspec) << "bytes: " << shown(bytes);
    EXPECT_NE(k, Key{}) << "bytes: " << shown(bytes) << " must not look like Ctrl-Break";
  }
}

TEST(KeyDecoder, LoneEscIsAKeyAfterTheDelay) {
  KeyDecoder d(25);
  EXPECT_TRUE(d.feed("\x1b", 100).empty());
  EXPECT_EQ(d.deadline(), 125);
  EXPECT_TRUE(d.expire(124).empty());
  auto events = d.expire(125);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0x1B, 0x01));
  EXPECT_FALSE(d.deadline());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b[", 0).empty());
  auto events = d.feed("1;5D", 10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0, 0x73));
  // The Linux console's F2 waits for its last byte instead of becoming Alt-[ and a letter.
  EXPECT_TRUE(d.feed("\x1b[[", 20).empty());
  events = d.feed("B", 30);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0, 0x3C));
}

TEST(KeyDecoder, DoubleEscIsTwoEscs) {
  KeyDecoder d;
  auto events = decode_all(d, "\x1b\x1b");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0x1B, 0x01));
  EXPECT_EQ(events[1], key(0x1B, 0x01));
}

TEST(KeyDecoder, TypedAheadKeysAllArrive) {
  KeyDecoder d;
  auto events = d.feed("y\r\x1b[B\x1b[B\r", 0);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], key(0, 0x50));
}

TEST(KeyDecoder, EndlessOrBrokenSequencesAreDroppedAndDecodingGoesOn) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b[" + std::string(100, '1'), 0).empty());
  auto events = d.feed("y", 1);  // the endless sequence was given up: y is a key of its own
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key('y', 0));
  events = decode_all(d, "\x1b[1\ry");  // a control byte breaks a sequence off
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0x0D, 0x1C));
  EXPECT_EQ(events[1], key('y', 0));
}

// A table's sequence wins over the common forms, and the longer of two wins.
TEST(KeyDecoder, TableSequencesComeFirst) {
  KeyTable table = {{"\x1b[23~", key(0, 0x54)}, {"\x1b\t", key(0, 0x0F)}, {"\x1b[2", key(0, 0x52)}};
  KeyDecoder d(table);
  auto events = decode_all(d, "\x1b[23~\x1b\t");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0, 0x54));
  EXPECT_EQ(events[1], key(0, 0x0F));
  EXPECT_TRUE(d.feed("\x1b[2", 0).empty()) << "\\e[2 may still become \\e[23~";
  events = d.expire(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0, 0x52));
}

// A control byte after an Esc is no Alt key: Esc then Ctrl-C is an Esc and a Ctrl-Break.
// An Esc before a sequence only the terminal's table knows is Alt with that key.
TEST(KeyDecoder, EscBeforeAControlByteOrATableSequence) {
  KeyDecoder plain;
  auto events = decode_all(plain, "\x1b\x03");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0x1B, 0x01));
  EXPECT_EQ(events[1].kind, EventKind::ctrl_break);
  KeyDecoder linux_console(KeyTable{{"\x1b[[A", key(0, 0x3B)}});
  events = decode_all(linux_console, "\x1b\x1b[[A");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(0, 0x68));  // Alt-F1
}

}  // namespace
