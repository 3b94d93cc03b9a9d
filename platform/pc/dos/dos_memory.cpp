/*
 * Keeps the block chain as headers inside the emulated memory itself, so a program that writes
 * over them damages the chain. Each walk starts at first_, checks every header on the way and
 * hands back copies, which go stale once a header is rewritten. Callers name a block by the
 * segment just above its header. allocate, max_size and largest_free merge free neighbours first,
 * so that a run of free blocks counts as one.
 */
#include "platform/pc/dos/dos_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dos_error.h"

namespace platform::pc {
namespace {
constexpr uint16_t memory_damaged = 0x07;
constexpr uint16_t invalid_block = 0x09;
}  // namespace

DosMemory::DosMemory(uint16_t first_header, uint16_t top_segment)
    : bytes_(static_cast<uint8_t*>(std::calloc(dos_memory_bytes, 1))), first_(first_header), top_(top_segment) {
  if (!bytes_) throw std::bad_alloc();
  // One free block reaches exactly to top_: a header at 09FFh and a top of A000h give 9600h
  // paragraphs.
  const uint16_t size = top_ > first_ ? static_cast<uint16_t>(top_ - first_ - 1) : 0;
  write_header(first_, 'Z', 0, size);
}

DosMemory::Header DosMemory::header(uint16_t at) const {
  const uint8_t* h = bytes_.get() + (uint32_t{at} << 4);
  return Header{at, static_cast<char>(h[0]), static_cast<uint16_t>(h[1] | (h[2] << 8)),
                static_cast<uint16_t>(h[3] | (h[4] << 8))};
}

void DosMemory::write_header(uint16_t at, char kind, uint16_t owner, uint16_t size) {
  uint8_t* h = bytes_.get() + (uint32_t{at} << 4);
  h[0] = static_cast<uint8_t>(kind);
  h[1] = static_cast<uint8_t>(owner);
  h[2] = static_cast<uint8_t>(owner >> 8);
  h[3] = static_cast<uint8_t>(size);
  h[4] = static_cast<uint8_t>(size >> 8);
  // A free block loses its owner's name; an owned one keeps bytes 8 to 15, so resizing does not
  // wipe the name.
  if (owner == 0) std::memset(h + 8, 0, 8);
}

std::vector<DosMemory::Header> DosMemory::chain() const {
  std::vector<Header> all;
  // 32 bits keep the step of 1 + size from wrapping past FFFFh, which could send the walk round
  // for ever.
  uint32_t at = first_;
  for (;;) {
    if (at >= top_) throw DosError(memory_damaged);
    const Header h = header(static_cast<uint16_t>(at));
    if (h.kind != 'M' && h.kind != 'Z') throw DosError(memory_damaged);
    if (at + 1 + h.size > top_) throw DosError(memory_damaged);
    all.push_back(h);
    if (h.kind == 'Z') return all;
    at += 1u + h.size;
  }
}

DosMemory::Header DosMemory::find(uint16_t segment) const {
  for (const Header& h : chain())
    if (h.at + 1 == segment) return h;
  throw DosError(invalid_block);
}

bool DosMemory::is_block(uint16_t segment) {
  try {
    find(segment);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

void DosMemory::merge_free() {
  std::vector<Header> all = chain();
  for (std::size_t i = 0; i + 1 < all.size();) {
    if (all[i].owner == 0 && all[i + 1].owner == 0) {
      // The swallowed header's paragraph counts too: 10h and 20h become 31h. i stays put after a
      // merge, so a third free block joins as well.
      all[i].size = static_cast<uint16_t>(all[i].size + 1 + all[i + 1].size);
      all[i].kind = all[i + 1].kind;
      write_header(all[i].at, all[i].kind, 0, all[i].size);
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

uint16_t DosMemory::allocate(uint16_t paragraphs, uint16_t owner, bool high) {
  merge_free();
  std::vector<Header> all = chain();
  // The first fit stays picked unless high is set, when each later fit replaces it.
  const Header* pick = nullptr;
  for (const Header& h : all)
    if (h.owner == 0 && h.size >= paragraphs && (!pick || high)) pick = &h;
  if (!pick) throw DosError(dos_code::not_enough_memory);
  const Header h = *pick;
  if (h.size == paragraphs) {
    write_header(h.at, h.kind, owner, paragraphs);
    return static_cast<uint16_t>(h.at + 1);
  }
  // The new header costs one paragraph: 40h out of 100h leaves BFh. With just one paragraph over,
  // rest is 0 and an empty free block keeps the chain unbroken.
  const uint16_t rest = static_cast<uint16_t>(h.size - paragraphs - 1);
  if (high) {
    const auto at = static_cast<uint16_t>(h.at + 1 + rest);
    write_header(h.at, 'M', 0, rest);
    // The upper piece inherits the kind, so a 'Z' stays at the chain's end.
    write_header(at, h.kind, owner, paragraphs);
    return static_cast<uint16_t>(at + 1);
  }
  write_header(h.at, 'M', owner, paragraphs);
  write_header(static_cast<uint16_t>(h.at + 1 + paragraphs), h.kind, 0, rest);
  return static_cast<uint16_t>(h.at + 1);
}

void DosMemory::free(uint16_t segment) {
  const Header h = find(segment);
  write_header(h.at, h.kind, 0, h.size);
  merge_free();
}

uint16_t DosMemory::max_size(uint16_t segment) {
  merge_free();
  const Header h = find(segment);
  if (h.kind == 'Z') return h.size;
  // After the merge at most one free block can follow, so looking one header ahead is enough.
  const Header next = header(static_cast<uint16_t>(h.at + 1 + h.size));
  return next.owner == 0 ? static_cast<uint16_t>(h.size + 1 + next.size) : h.size;
}

uint16_t DosMemory::size_of(uint16_t segment) { return find(segment).size; }

void DosMemory::resize(uint16_t segment, uint16_t paragraphs) {
  const uint16_t limit = max_size(segment);
  if (paragraphs > limit) throw DosError(dos_code::not_enough_memory);
  const Header h = find(segment);
  char kind = h.kind;
  if (h.kind != 'Z' && limit > h.size) kind = header(static_cast<uint16_t>(h.at + 1 + h.size)).kind;  // the free one taken in
  if (paragraphs == limit) {
    write_header(h.at, kind, h.owner, paragraphs);
    return;
  }
  if (paragraphs == h.size) return;
  // What is left after the block becomes a free block of its own.
  write_header(h.at, 'M', h.owner, paragraphs);
  // limit already counts the free neighbour: a block of 20h before a free 0Fh has limit 30h, and
  // shrinking it to 10h leaves 1Fh.
  write_header(static_cast<uint16_t>(h.at + 1 + paragraphs), kind, 0, static_cast<uint16_t>(limit - paragraphs - 1));
  merge_free();
}

uint16_t DosMemory::largest_free() {
  merge_free();
  uint16_t best = 0;
  for (const Header& h : chain())
    if (h.owner == 0) best = std::max(best, h.size);
  return best;
}

void DosMemory::free_owned_by(uint16_t owner) {
  if (owner == 0) return;
  for (const Header& h : chain())
    if (h.owner == owner) write_header(h.at, h.kind, 0, h.size);
  merge_free();
}

DosMemory::Chain DosMemory::keep_chain() const {
  Chain kept;
  for (const Header& h : chain()) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), bytes_.get() + (uint32_t{h.at} << 4), 16);
    kept.headers.emplace_back(h.at, bytes);
  }
  return kept;
}

void DosMemory::restore_chain(const Chain& kept) {
  // Only the headers go back, without a walk of the chain, which may be damaged by now; the
  // blocks' contents stay as they are.
  for (const auto& [at, bytes] : kept.headers) std::memcpy(bytes_.get() + (uint32_t{at} << 4), bytes.data(), 16);
}

void DosMemory::set_owner(uint16_t segment, uint16_t owner) {
  const Header h = find(segment);
  write_header(h.at, h.kind, owner, h.size);
}

void DosMemory::set_owner_name(uint16_t segment, std::string_view name) {
  const Header h = find(segment);
  uint8_t* n = bytes_.get() + (uint32_t{h.at} << 4) + 8;
  // Shorter names are padded with zeros; eight characters fill the field and leave no terminator.
  std::memset(n, 0, 8);
  std::memcpy(n, name.data(), std::min<std::size_t>(name.size(), 8));
}

}  // namespace platform::pc
