/*
 * Turns the raw 32 bytes of a directory entry into fields and back, and the blank-padded 11-byte
 * name into DOS text and back. Numbers are put together byte by byte, so the host's byte order
 * does not matter. The spans are not measured here: the caller must pass a whole entry. The two
 * name conversions lean on each other, as dos_name_of accepts a name only if entry_name_of
 * rebuilds the same bytes from it.
 */
#include "platform/pc/fat/fat_directory.h"

#include "platform/pc/volume/dos_name.h"

namespace platform::pc::fat {
namespace {
uint16_t le16(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Keeps the low 16 bits of v and drops the rest; store relies on this for the low word of the
// cluster.
void put16(std::span<uint8_t> b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
std::string trimmed(const uint8_t* from, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(from), n);
  // For a field of blanks only, the search gives npos, and npos + 1 is 0, so the whole string
  // goes.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
}  // namespace

DirEntry DirEntry::parse(std::span<const uint8_t> b) {
  DirEntry e;
  for (std::size_t i = 0; i < 11; ++i) e.name[i] = b[i];
  e.attr = b[11];
  e.long_name_sum = b[13];
  e.time = le16(b, 22);
  e.date = le16(b, 24);
  // The high word lies apart from the low one: 02 00 at byte 20 and 34 12 at byte 26 give cluster
  // 21234h.
  e.cluster = uint32_t{le16(b, 26)} | uint32_t{le16(b, 20)} << 16;
  e.size = uint32_t{le16(b, 28)} | uint32_t{le16(b, 30)} << 16;
  return e;
}

void DirEntry::store(std::span<uint8_t> b) const {
  for (std::size_t i = 0; i < 11; ++i) b[i] = name[i];
  b[11] = attr;
  b[12] = 0;  // no lower-case flags: the name is as it stands
  put16(b, 20, cluster >> 16);
  put16(b, 22, time);
  put16(b, 24, date);
  put16(b, 26, cluster);
  put16(b, 28, size & 0xFFFF);
  put16(b, 30, size >> 16);
}

std::optional<std::string> dos_name_of(const std::array<uint8_t, 11>& name) {
  std::array<uint8_t, 11> n = name;
  // Changed in the copy only: entry_name_of puts 05h back, so the comparison below must be with
  // the untouched name.
  if (n[0] == 0x05) n[0] = entry_free;  // a name whose first character is E5h
  std::string base = trimmed(n.data(), 8), ext = trimmed(n.data() + 8, 3);
  std::string dos = ext.empty() ? base : base + "." + ext;
  if (!is_valid_83(dos) || dos_upper(dos) != dos) return std::nullopt;
  // Only a name whose 11 bytes it gives back: "A.TX       " would read as A.TX, the
  // name of "A       TX ", and blanks inside a field are no 8.3 name either.
  if (entry_name_of(dos) != name) return std::nullopt;
  return dos;
}

// Cuts at the first dot and pads with blanks; characters past 8 and 3 are dropped without notice.
std::array<uint8_t, 11> entry_name_of(const std::string& dos_name) {
  std::array<uint8_t, 11> out;
  out.fill(' ');
  const auto dot = dos_name.find('.');
  const std::string base = dos_name.substr(0, dot), ext = dot == std::string::npos ? "" : dos_name.substr(dot + 1);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) out[i] = static_cast<uint8_t>(base[i]);
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = static_cast<uint8_t>(ext[i]);
  if (out[0] == entry_free) out[0] = 0x05;
  return out;
}

std::string label_of(const std::array<uint8_t, 11>& name) { return trimmed(name.data(), 11); }

uint8_t long_name_checksum(const std::array<uint8_t, 11>& name) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the byte, modulo 256: "A" and two blanks give 41h,
  // C0h, 80h.
  for (uint8_t c : name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  return sum;
}

}  // namespace platform::pc::fat
