#pragma once
// Directory entries of a FAT volume: the 32 bytes of an entry read and written field
// by field, names between the entry's 11-byte form and DOS's "NAME.EXT".
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::pc::fat {

inline constexpr std::size_t entry_bytes = 32;
inline constexpr uint8_t entry_free = 0xE5;  // first name byte of a deleted entry
inline constexpr uint8_t entry_end = 0x00;   // first name byte of the entry after the last
inline constexpr uint8_t attr_long_name = 0x0F;

struct DirEntry {
  std::array<uint8_t, 11> name{};
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  uint32_t cluster = 0;  // both words (FAT12 and FAT16 have no high one: their volume drops it)
  uint32_t size = 0;
  uint8_t long_name_sum = 0;  // byte 13: in a long-name entry, the checksum of its short name

  static DirEntry parse(std::span<const uint8_t> bytes);
  // Writes the fields into the 32 bytes of the entry, leaving the others as they are.
  void store(std::span<uint8_t> bytes) const;

  bool is_end() const { return name[0] == entry_end; }
  bool is_free() const { return name[0] == entry_free; }
  bool is_long_name() const { return (attr & attr_long_name) == attr_long_name; }
  bool is_label() const { return !is_long_name() && (attr & 0x08); }
  bool is_directory() const { return attr & 0x10; }
  bool is_dot() const { return name[0] == '.'; }
};

// The DOS name of an entry's 11 bytes ("README", "GANTREX.LZH"); nothing for bytes
// that are no 8.3 name in its two fields (which stay hidden, as host names that are
// no 8.3 name do).
std::optional<std::string> dos_name_of(const std::array<uint8_t, 11>& name);
// The 11 bytes of a valid DOS name.
std::array<uint8_t, 11> entry_name_of(const std::string& dos_name);
// The label of a volume-label entry, trailing blanks cut.
std::string label_of(const std::array<uint8_t, 11>& name);
// The checksum a long-name entry keeps of the short name it belongs to.
uint8_t long_name_checksum(const std::array<uint8_t, 11>& name);

}  // namespace platform::pc::fat
