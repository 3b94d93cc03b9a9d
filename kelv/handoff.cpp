#include "kelv/handoff.h"

#include <fcntl.h>
#include <sys/mman.h>  // shm_open
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kelv::handoff {

namespace {
constexpr std::size_t buffer_bytes = 80;

std::optional<uint16_t> five_digits(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // Five digits can exceed 16 bits: 65535 passes, 65536 gives nothing.
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}
}  // namespace

std::optional<AppTail> parse_tail(std::string_view tail) {
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  // Fixed columns: "00031800064C:\KELV\" splits into status 0, offset 318, segment 64 and the
  // 8-character home; anything after 19 characters is ignored.
  if (tail.size() < 19 || tail[0] < '0' || tail[0] > '9') return std::nullopt;
  auto offset = five_digits(tail.substr(1, 5));
  auto segment = five_digits(tail.substr(6, 5));
  if (!offset || !segment) return std::nullopt;
  return AppTail{tail[0], *offset, *segment, std::string(tail.substr(11, 8))};
}

// Must name the segment as the PC does when it makes one.
std::string segment_name(uint16_t segment) {
  return "/kelvo-" + std::to_string(::getuid()) + "-" + std::to_string(segment);
}

std::optional<Buffer> Buffer::open(const AppTail& tail) {
  int fd = ::shm_open(segment_name(tail.segment).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    ::close(fd);  // only the user's own launcher is trusted
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // The marks around the buffer, read in one piece: ten "1"s before it, "$" after it.
  uint8_t area[10 + buffer_bytes + 1];
  if (tail.offset < 10 || tail.offset + buffer_bytes + 1 > size ||
      ::pread(fd, area, sizeof area, tail.offset - 10) != static_cast<ssize_t>(sizeof area) ||
      std::memcmp(area, "1111111111", 10) != 0 || area[10 + buffer_bytes] != '$') {
    ::close(fd);
    return std::nullopt;
  }
  return Buffer(fd, tail.offset);
}

Buffer::Buffer(Buffer&& other) noexcept : fd_(other.fd_), offset_(other.offset_) { other.fd_ = -1; }

Buffer::~Buffer() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Buffer::command() const {
  uint8_t bytes[buffer_bytes];
  const ssize_t n = ::pread(fd_, bytes, sizeof bytes, offset_);
  std::string text;
  for (ssize_t i = 0; i < n && bytes[i] != 0 && bytes[i] != '$'; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

bool Buffer::write_command(std::string_view text) {
  if (text.size() > buffer_bytes) return false;
  // The text and its NUL in one write; a text of all 80 bytes leaves the guard alone.
  uint8_t bytes[buffer_bytes];
  std::memcpy(bytes, text.data(), text.size());
  std::size_t n = text.size();
  if (n < buffer_bytes) bytes[n++] = 0;
  // An object cut short meanwhile grows back with zeros where the marks were: the
  // launcher finds them broken, or the object short, and trusts no command in it.
  return ::pwrite(fd_, bytes, n, offset_) == static_cast<ssize_t>(n);
}

}  // namespace kelv::handoff
