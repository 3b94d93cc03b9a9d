#pragma once
// Small LHA archives of stored (-lh0-) members, written byte by byte so that tests
// can say exactly what a header holds, hostile names and lying lengths included.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct LzhMember {
  std::string name;  // as stored, backslashes and all (a level-2 member keeps it in an extended header)
  std::string data;
  int level = 0;           // 0, 1 or 2
  uint8_t os_type = 'M';   // levels 1 and 2
  int crc_delta = 0;       // added to the stored CRC: a damaged member
  int size_delta = 0;      // added to the header size byte: a lying header
  std::string method = "-lh0-";
  std::optional<uint32_t> length_field{};// the original size as the header states it, if not the data's
  uint32_t unix_time = 1715949000;       // level 2: 17 May 2024 12:30:00 UTC
  std::vector<std::pair<uint8_t, std::string>> extended{};// further extended headers (levels 1 and 2)
};

uint16_t lzh_crc16(const std::string& data);
// The members, the end mark, then after_end (padding, or whatever follows an archive).
std::string lzh_archive(const std::vector<LzhMember>& members, const std::string& after_end = "");

// The extended header of LHa for UNIX that gives 64-bit sizes (42h).
std::pair<uint8_t, std::string> lzh_size64_header(uint64_t compressed, uint64_t original);
// Data wrapped as MacLHA stores a Macintosh file: a 128-byte MacBinary header naming
// the file, its data fork and padding to a multiple of 128 bytes.
std::string macbinary_wrapped(const std::string& name, const std::string& data_fork, uint32_t unix_time);

}  // namespace test_support
