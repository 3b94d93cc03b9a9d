/*
 * Takes a MacBinary wrapping off a stream that may arrive in pieces of any size. The first 128
 * bytes are held back until they can be judged, once, against the member's name, length and time;
 * after that the stream either passes unchanged or is cut to the bytes of one fork. The closing
 * call belongs after the last piece, since data that ends early is still held back.
 */
#include "platform/builtin/macbinary.h"

#include <algorithm>

namespace platform::builtin {
namespace {

constexpr std::size_t header_bytes = 128;
constexpr uint32_t mac_epoch_offset = 2082844800;  // seconds from 1904 to 1970
constexpr uint32_t most_zone_seconds = 14 * 3600;  // the header's date is local time

uint32_t be32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

bool all_zero(const std::string& s, std::size_t from, std::size_t to) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to),
                     [](char c) { return c == 0; });
}

}  // namespace

MacBinaryUnwrap::MacBinaryUnwrap(std::string name, uint64_t length, uint32_t unix_time)
    : name_(std::move(name)), length_(length), unix_time_(unix_time) {
  if (length_ < header_bytes) judged_ = true;  // too short to hold a header
}

// The fields that must be zero, the name, the lengths and the date.
bool MacBinaryUnwrap::header_matches() const {
  const std::string& h = header_;
  if (h[0] != 0 || h[0x4A] != 0 || h[0x52] != 0 || !all_zero(h, 0x63, header_bytes)) return false;
  const std::size_t name_length = static_cast<uint8_t>(h[1]);
  if (name_length > 63 || name_length != name_.size() || h.compare(2, name_length, name_) != 0) return false;
  if (!all_zero(h, 2 + name_length, 2 + 63)) return false;
  // Summed in 64 bits so that two large fork lengths cannot wrap. Forks of 200 and 0 bytes give
  // 328 with the header, rounded up to 384.
  const uint64_t forks = uint64_t{be32(h, 0x53)} + be32(h, 0x57) + header_bytes;
  if (length_ != (forks + 127) / 128 * 128) return false;
  const uint32_t mac_time = be32(h, 0x5F);
  // An earlier date would wrap in the unsigned subtraction below.
  if (mac_time < mac_epoch_offset) return false;
  const uint32_t stamp = mac_time - mac_epoch_offset;
  return (stamp > unix_time_ ? stamp - unix_time_ : unix_time_ - stamp) <= most_zone_seconds;
}

void MacBinaryUnwrap::feed(const uint8_t* data, std::size_t n, std::string& out) {
  if (!judged_) {
    const std::size_t take = std::min(n, header_bytes - header_.size());
    header_.append(reinterpret_cast<const char*>(data), take);
    data += take;
    n -= take;
    if (header_.size() < header_bytes) return;
    judged_ = true;
    wrapped_ = header_matches();
    if (wrapped_) {
      // With an empty data fork the resource fork follows the header directly, so nothing has to
      // be skipped to reach it.
      const uint32_t data_fork = be32(header_, 0x53);
      to_pass_ = data_fork > 0 ? data_fork : be32(header_, 0x57);
    } else {
      out += header_;
    }
    header_.clear();
  }
  if (!wrapped_) {
    out.append(reinterpret_cast<const char*>(data), n);
    return;
  }
  // What lies past the chosen fork is dropped: with 200 bytes to pass, a piece of 256 gives 200
  // and later pieces nothing.
  const std::size_t pass = static_cast<std::size_t>(std::min<uint64_t>(n, to_pass_));
  out.append(reinterpret_cast<const char*>(data), pass);
  to_pass_ -= pass;
}

void MacBinaryUnwrap::finish(std::string& out) {
  out += header_;
  header_.clear();
}

}  // namespace platform::builtin
