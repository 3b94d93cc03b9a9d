/*
 * Writes each member as a header followed by its data, unpacked. The header is gathered first,
 * since its length and checksum stand before it and need it complete.
 */
#include "tests/support/lzh_writer.h"

namespace test_support {

// Bitwise CRC-16 with the reflected polynomial 0xA001, lowest bit first, starting from 0.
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
}  // namespace

std::string lzh_archive(const std::vector<LzhMember>& members) {
  std::string out;
  for (const auto& m : members) {
    std::string body;  // from the method to the end of the header
    body += m.method;
    put32(body, static_cast<uint32_t>(m.data.size() + (m.level == 1 ? 2 : 0)));  // level 1 counts its extended headers
    put32(body, static_cast<uint32_t>(m.data.size()));
    put16(body, (12 << 11) | (30 << 5));        // 12:30:00
    put16(body, ((2024 - 1980) << 9) | (5 << 5) | 17);  // 17 May 2024
    body += static_cast<char>(m.level == 1 ? 0x20 : 0x20);
    body += static_cast<char>(m.level);
    body += static_cast<char>(m.name.size());
    body += m.name;
    put16(body, static_cast<uint16_t>(lzh_crc16(m.data) + m.crc_delta));
    if (m.level == 1) {
      body += static_cast<char>(m.os_type);
      put16(body, 0);  // no extended header
    }
    uint8_t sum = 0;
    for (unsigned char b : body) sum = static_cast<uint8_t>(sum + b);
    // The length leaves out this byte and the checksum: for GANTREX.EXE at level 0 the body is 22
    // fixed bytes plus 11 for the name, so 33. size_delta changes only this byte; the checksum
    // still fits the real body.
    out += static_cast<char>(body.size() + static_cast<std::size_t>(m.size_delta));
    out += static_cast<char>(sum);
    out += body;
    out += m.data;
  }
  out += '\0';
  return out;
}

}  // namespace test_support
