/*
 * Builds LHA archives in memory as strings, leaving a caller free to make chosen fields wrong.
 * lzh_archive picks a header layout by each member's level; both layouts append the data as given
 * and share the little-endian writers, and their CRC is that of the real data plus crc_delta.
 * Levels 1 and 2 link their further headers through extended_chain. lzh_size64_header and
 * macbinary_wrapped make pieces that a caller puts into a member's extended list or data.
 */
#include "tests/support/lzh_writer.h"

namespace test_support {

// The reflected CRC-16 with polynomial A001h, starting at 0 and taking the low bit first:
// "123456789" gives BB3Dh.
uint16_t lzh_crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

namespace {
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// Extended headers as levels 1 and 2 chain them: the size of the first, then each
// one's type and data followed by the size of the next (0 after the last).
std::string extended_chain(const std::vector<std::pair<uint8_t, std::string>>& headers) {
  std::string out;
  // The 3 is the type byte plus the two bytes of the next size, so a five-character name gives 8.
  // An empty list leaves just a zero word.
  put16(out, headers.empty() ? 0 : static_cast<uint32_t>(headers[0].second.size() + 3));
  for (std::size_t i = 0; i < headers.size(); ++i) {
    out += static_cast<char>(headers[i].first);
    out += headers[i].second;
    put16(out, i + 1 < headers.size() ? static_cast<uint32_t>(headers[i + 1].second.size() + 3) : 0);
  }
  return out;
}

std::string level2_member(const LzhMember& m) {
  std::vector<std::pair<uint8_t, std::string>> headers = {{0x01, m.name}};
  headers.insert(headers.end(), m.extended.begin(), m.extended.end());
  const std::string chain = extended_chain(headers);
  std::string h;
  // The size counts itself: 2, the method's 5, three fields of 4, then 1 + 1 + 2 + 1 make 24, and
  // the chain brings its own first size word. A method that is not five characters long breaks
  // this sum.
  put16(h, static_cast<uint32_t>(24 + chain.size()));
  h += m.method;
  put32(h, static_cast<uint32_t>(m.data.size()));
  put32(h, m.length_field.value_or(static_cast<uint32_t>(m.data.size())));
  put32(h, m.unix_time);
  h += static_cast<char>(0x20);
  h += static_cast<char>(2);
  put16(h, static_cast<uint16_t>(lzh_crc16(m.data) + m.crc_delta));
  h += static_cast<char>(m.os_type);
  return h + chain + m.data;
}

std::string level01_member(const LzhMember& m) {
  const std::string chain = m.level == 1 ? extended_chain(m.extended) : "";
  // The chain's first two bytes lie inside the header, so they are not counted: one extended
  // header with 16 bytes of data makes a chain of 21 and counts 19. Level 0 has no chain, and the
  // test keeps 0 - 2 from wrapping.
  const std::size_t extended_bytes = chain.empty() ? 0 : chain.size() - 2;  // what follows the header proper
  std::string body;  // from the method to the end of the header
  body += m.method;
  put32(body, static_cast<uint32_t>(m.data.size() + extended_bytes));  // level 1 counts its extended headers
  put32(body, m.length_field.value_or(static_cast<uint32_t>(m.data.size())));
  put16(body, (12 << 11) | (30 << 5));                // 12:30:00
  put16(body, ((2024 - 1980) << 9) | (5 << 5) | 17);  // 17 May 2024
  body += static_cast<char>(0x20);
  body += static_cast<char>(m.level);
  body += static_cast<char>(m.name.size());
  body += m.name;
  put16(body, static_cast<uint16_t>(lzh_crc16(m.data) + m.crc_delta));
  if (m.level == 1) {
    body += static_cast<char>(m.os_type);
    body += chain.substr(0, 2);  // the size of the first extended header
  }
  uint8_t sum = 0;
  for (unsigned char b : body) sum = static_cast<uint8_t>(sum + b);
  std::string out;
  // The size leaves out this byte and the checksum: at level 0 it is 22 plus the name, so README
  // gives 28. Only the low eight bits are kept, which also lets a negative size_delta work. The
  // checksum is taken from the body alone and does not change with the delta.
  out += static_cast<char>(body.size() + static_cast<std::size_t>(m.size_delta));
  out += static_cast<char>(sum);
  out += body;
  if (m.level == 1) out += chain.substr(2);
  return out + m.data;
}

}  // namespace

std::string lzh_archive(const std::vector<LzhMember>& members, const std::string& after_end) {
  std::string out;
  for (const auto& m : members) out += m.level == 2 ? level2_member(m) : level01_member(m);
  out += '\0';
  return out + after_end;
}

// Each size goes out low half first, which makes one 64-bit little-endian number.
std::pair<uint8_t, std::string> lzh_size64_header(uint64_t compressed, uint64_t original) {
  std::string data;
  put32(data, static_cast<uint32_t>(compressed));
  put32(data, static_cast<uint32_t>(compressed >> 32));
  put32(data, static_cast<uint32_t>(original));
  put32(data, static_cast<uint32_t>(original >> 32));
  return {0x42, data};
}

std::string macbinary_wrapped(const std::string& name, const std::string& data_fork, uint32_t unix_time) {
  std::string header(128, '\0');
  header[1] = static_cast<char>(name.size());
  // Equal lengths are exchanged, so the header stays at 128 bytes. MacBinary allows names of up to
  // 63 bytes.
  header.replace(2, name.size(), name);
  std::string numbers;
  put_be32(numbers, static_cast<uint32_t>(data_fork.size()));  // 53h: the data fork's length
  put_be32(numbers, 0);                                        // 57h: no resource fork
  header.replace(0x53, 8, numbers);
  std::string stamp;
  put_be32(stamp, unix_time + 2082844800u);  // 5Fh: seconds since 1904
  header.replace(0x5F, 4, stamp);
  std::string out = header + data_fork;
  // Rounds up to whole blocks: 100 bytes of data and the header make 228, padded to 256. An exact
  // multiple gets no padding.
  out.resize((out.size() + 127) / 128 * 128, '\0');
  return out;
}

}  // namespace test_support
