#pragma once
// Small LHA archives of stored (-lh0-) members, written byte by byte so that tests
// can say exactly what a header holds, hostile names and lying lengths included.
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct LzhMember {
  std::string name;  // as stored, backslashes and all
  std::string data;
  int level = 0;           // 0 or 1
  uint8_t os_type = 'M';   // level 1 only
  int crc_delta = 0;       // added to the stored CRC: a damaged member
  int size_delta = 0;      // added to the header size byte: a lying header
  std::string method = "-lh0-";
};

uint16_t lzh_crc16(const std::string& data);
std::string lzh_archive(const std::vector<LzhMember>& members);

}  // namespace test_support
