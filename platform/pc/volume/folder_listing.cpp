/*
 * Packs each DOS and host name pair into text_ as one record and keeps the record's start in at_,
 * so sorting moves offsets and leaves the text where it is. Names go in through add, and sort must
 * follow before find or twin, which rely on equal DOS names standing together. An entry's index is
 * its position in at_, so sorting changes which entry it means. Host names are rebuilt on demand
 * and returned by value, while DOS names are views into text_ that a later add may invalidate.
 */
#include "platform/pc/volume/folder_listing.h"

#include <algorithm>

namespace platform::pc {

namespace {

char lower_of(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_lower_of(std::string_view host, std::string_view dos) {
  if (host.size() != dos.size()) return false;
  for (std::size_t i = 0; i < dos.size(); ++i)
    if (host[i] != lower_of(dos[i])) return false;
  return true;
}

}  // namespace

void FolderListing::reserve(std::size_t entries, std::size_t bytes) {
  at_.reserve(entries);
  text_.reserve(bytes);
}

void FolderListing::add(std::string_view dos, std::string_view host, ListedType type) {
  at_.push_back(static_cast<uint32_t>(text_.size()));
  text_ += static_cast<char>(dos.size());  // an 8.3 name: 12 bytes at most
  text_.append(dos);
  const uint8_t mark = type == ListedType::link        ? link_mark
                       : type == ListedType::directory ? directory_mark
                       : type == ListedType::file      ? file_mark
                                                       : 0;
  if (host == dos) {
    text_ += static_cast<char>(same | mark);
  } else if (is_ascii_lower_of(host, dos)) {
    // README.TXT with host readme.txt as a file gives 0x0A, the ten letters, then 0x01 | 0x20 =
    // 0x21; Readme.txt matches neither rule and is stored in full.
    text_ += static_cast<char>(ascii_lower | mark);
  } else {
    text_ += static_cast<char>(written | mark);
    // Two bytes, low one first: a length of 300 is kept as 0x2C, 0x01, and host_at reads back 0x2C
    // | 0x01 << 8. Lengths above 65535 do not fit.
    text_ += static_cast<char>(host.size() & 0xFF);
    text_ += static_cast<char>(host.size() >> 8);
    text_.append(host);
  }
}

std::string_view FolderListing::dos_at(std::size_t at) const {
  return std::string_view(text_).substr(at + 1, static_cast<uint8_t>(text_[at]));
}

std::string_view FolderListing::dos(std::size_t i) const { return dos_at(at_[i]); }

std::string FolderListing::host(std::size_t i) const { return host_at(at_[i]); }

std::string FolderListing::host_at(std::size_t at) const {
  const std::string_view d = dos_at(at);
  const std::size_t spelling_at = at + 1 + d.size();
  // The type marks share this byte, so they are masked off first: 0x21 leaves 1, ascii_lower.
  switch (static_cast<uint8_t>(text_[spelling_at]) & ~marks) {
    case same: return std::string(d);
    case ascii_lower: return host_by_rule(Uniform::ascii_lower, d);
    default: {
      const std::size_t n = static_cast<uint8_t>(text_[spelling_at + 1]) |
                            static_cast<std::size_t>(static_cast<uint8_t>(text_[spelling_at + 2])) << 8;
      return text_.substr(spelling_at + 3, n);
    }
  }
}

uint8_t FolderListing::spelling(std::size_t i) const {
  return static_cast<uint8_t>(text_[at_[i] + 1 + dos(i).size()]);
}

bool FolderListing::link(std::size_t i) const { return (spelling(i) & link_mark) != 0; }

bool FolderListing::directory(std::size_t i) const { return (spelling(i) & directory_mark) != 0; }

bool FolderListing::file(std::size_t i) const { return (spelling(i) & file_mark) != 0; }

void FolderListing::sort() {
  std::sort(at_.begin(), at_.end(), [&](uint32_t a, uint32_t b) {
    const int by_dos = dos_at(a).compare(dos_at(b));
    // The host name breaks ties, so find's lower bound lands on the twin that sorts first.
    return by_dos != 0 ? by_dos < 0 : host_at(a) < host_at(b);
  });
}

std::size_t FolderListing::find(std::string_view dos_name) const {
  std::size_t lo = 0, hi = at_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (dos(mid) < dos_name) lo = mid + 1;
    else hi = mid;
  }
  // lo equals the size when every name sorts before dos_name, so the bound is tested before
  // dos(lo) is read.
  return lo < at_.size() && dos(lo) == dos_name ? lo : npos;
}

FolderListing::Uniform FolderListing::uniform() const {
  if (at_.empty()) return Uniform::no;
  // Two host names of one DOS name are never spelt alike from it: no twin is left.
  const uint8_t first = spelling(0) & ~marks;
  if (first != same && first != ascii_lower) return Uniform::no;
  for (std::size_t i = 0; i < at_.size(); ++i) {
    // A digits-only name such as 123 is stored as same, so beside readme.txt the answer is no.
    if ((spelling(i) & ~marks) != first) return Uniform::no;
  }
  return first == same ? Uniform::same : Uniform::ascii_lower;
}

std::string FolderListing::host_by_rule(Uniform rule, std::string_view dos_name) {
  std::string host(dos_name);
  if (rule == Uniform::ascii_lower)
    for (char& c : host) c = lower_of(c);
  return host;
}

bool FolderListing::twin(std::size_t i) const {
  const std::string_view d = dos(i);
  return (i > 0 && dos(i - 1) == d) || (i + 1 < at_.size() && dos(i + 1) == d);
}

}  // namespace platform::pc
