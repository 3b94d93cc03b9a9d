#pragma once
// The PC's one megabyte of real-mode memory (and the 64 KB past it that A20 reaches),
// and the chain of memory control blocks over it: the one truth about which program
// owns which memory. x86 programs live in it; the PC's own programs own blocks of it
// as DOS programs would, so that every count of free memory is the chain's.
//
// A block's header, one paragraph below it: 'M' (or 'Z' for the last), the owner's
// PSP segment (0 for free), the size in paragraphs, and the owner's name at 8.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

namespace platform::pc {

inline constexpr std::size_t dos_memory_bytes = 0x110000;  // 1 MB and the HMA

class DosMemory {
 public:
  // Conventional memory up to top_segment, the first header at first_header.
  DosMemory(uint16_t first_header, uint16_t top_segment);

  uint8_t* bytes() { return bytes_.get(); }
  uint16_t first_header() const { return first_; }
  uint16_t top_segment() const { return top_; }

  // A block of `paragraphs` for owner: its segment (first fit, or the highest fit when
  // high). Throws DosError 08h when none is large enough (largest_free() then says
  // what is), 07h when the chain is damaged.
  uint16_t allocate(uint16_t paragraphs, uint16_t owner, bool high = false);
  // Gives the block at segment back (09h when no block starts there).
  void free(uint16_t segment);
  // Grows or shrinks the block at segment in place; 08h when it cannot grow that far
  // (max_size() says how far it could).
  void resize(uint16_t segment, uint16_t paragraphs);
  // What the block at segment could grow to in place.
  uint16_t max_size(uint16_t segment);
  uint16_t size_of(uint16_t segment);
  uint16_t largest_free();
  // Every block owner owns goes back (a program that has ended).
  void free_owned_by(uint16_t owner);
  void set_owner(uint16_t segment, uint16_t owner);
  void set_owner_name(uint16_t segment, std::string_view name);
  bool is_block(uint16_t segment);

  // The chain's headers as they stand, to be put back whole when a program that may
  // have written over them ends (what it owned is free again then).
  struct Chain {
    std::vector<std::pair<uint16_t, std::array<uint8_t, 16>>> headers;
  };
  Chain keep_chain() const;
  void restore_chain(const Chain& chain);

 private:
  struct Header {
    uint16_t at;  // the header's segment
    char kind;
    uint16_t owner, size;
  };
  Header header(uint16_t at) const;
  void write_header(uint16_t at, char kind, uint16_t owner, uint16_t size);
  // The chain walked from the start; 07h when a header is not 'M' or 'Z' or runs past the top.
  std::vector<Header> chain() const;
  // Free neighbours made one.
  void merge_free();
  Header find(uint16_t segment) const;

  // Zeroed by the system (calloc): a page nobody has written costs no memory, and a
  // start fills no megabyte.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
  uint16_t first_, top_;
};

}  // namespace platform::pc
