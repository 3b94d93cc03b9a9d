#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::console;
using platform::Key;

Event key(uint8_t ch, uint8_t scan) { return Event{EventKind::key, Key{ch, scan}}; }

// Every key the installer's key table knows, as xterm, tmux and screen send it.
TEST(KeyDecoder, SequencesBecomeBiosKeys) {
  struct Case {
    const char* bytes;
    Event event;
  };
  const Case cases[] = {
      {"\r", key(0x0D, 0x1C)},          {"\t", key(0x09, 0x0F)},         {"\x7f", key(0x08, 0x0E)},
      {"\x08", key(0x7F, 0x0E)},        {"a", key('a', 0)},              {" ", key(' ', 0x39)},
      {"\x1b[A", key(0, 0x48)},         {"\x1bOA", key(0, 0x48)},        {"\x1b[B", key(0, 0x50)},
      {"\x1b[C", key(0, 0x4D)},         {"\x1b[D", key(0, 0x4B)},        {"\x1b[H", key(0, 0x47)},
      {"\x1b[1~", key(0, 0x47)},        {"\x1bOH", key(0, 0x47)},        {"\x1b[F", key(0, 0x4F)},
      {"\x1b[4~", key(0, 0x4F)},        {"\x1b[5~", key(0, 0x49)},       {"\x1b[6~", key(0, 0x51)},
      {"\x1b[2~", key(0, 0x52)},        {"\x1b[3~", key(0, 0x53)},       {"\x1b[Z", key(0, 0x0F)},
      {"\x1bOP", key(0, 0x3B)},         {"\x1b[11~", key(0, 0x3B)},      {"\x1bOQ", key(0, 0x3C)},
      {"\x1b[15~", key(0, 0x3F)},       {"\x1b[21~", key(0, 0x44)},      {"\x1b[23~", key(0, 0x85)},
      {"\x1b[1;2P", key(0, 0x54)},      {"\x1b[15;2~", key(0, 0x58)},    {"\x1b[21;2~", key(0, 0x5D)},
      {"\x1b[1;5P", key(0, 0x5E)},      {"\x1b[21;5~", key(0, 0x67)},    {"\x1bO2P", key(0, 0x54)},
      {"\x1b[1;5D", key(0, 0x73)},      {"\x1b[1;5C", key(0, 0x74)},     {"\x1b[1;5F", key(0, 0x75)},
      {"\x1b[1;5H", key(0, 0x77)},      {"\x1b[6;5~", key(0, 0x76)},     {"\x1b[5;5~", key(0, 0x84)},
      {"\x1b" "c", key(0, 0x2E)},       {"\x1bt", key(0, 0x14)},         {"\x1bl", key(0, 0x26)},
      {"\xc3\xa9", key(0x82, 0)},       {"\x03", Event{EventKind::ctrl_break, {}}},
      {"\x1b[1;5S", Event{EventKind::next_diskette, {}}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    auto events = d.feed(c.bytes, 0);
    ASSERT_EQ(events.size(), 1u) << "bytes: " << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(events[0], c.event) << "bytes: " << testing::PrintToString(std::string(c.bytes));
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
}

TEST(KeyDecoder, EscFollowedByPrintableIsTwoKeysAndDoubleEscIsTwoEscs) {
  KeyDecoder d;
  auto events = d.feed("\x1b\x1b", 0);
  auto rest = d.expire(100);
  events.insert(events.end(), rest.begin(), rest.end());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], key(0x1B, 0x01));
  events = d.feed("\x1b" "5", 200);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(0x1B, 0x01));
  EXPECT_EQ(events[1], key('5', 0));
}

TEST(KeyDecoder, TypedAheadKeysAllArrive) {
  KeyDecoder d;
  auto events = d.feed("y\r\x1b[B\x1b[B\r", 0);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], key(0, 0x50));
}

}  // namespace
