/*
 * Gives an application access to the launcher's buffer through POSIX shared memory. parse_tail
 * turns the start-up tail into numbers, Buffer::open uses them to find, check and map the area,
 * and the Buffer then reads and writes the command in place. One Buffer at a time owns the
 * mapping, and its destructor releases it.
 */
#include "kelv/handoff.h"

#include <fcntl.h>
#include <sys/mman.h>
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
  // Leaves room for the ten marks before the buffer and the guard after it, so the comparison
  // below stays inside the mapping: offset 318 needs at least 399 bytes.
  if (tail.offset < 10 || tail.offset + buffer_bytes + 1 > size) {
    ::close(fd);
    return std::nullopt;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return std::nullopt;
  auto* base = static_cast<uint8_t*>(p);
  uint8_t* buffer = base + tail.offset;
  if (std::memcmp(buffer - 10, "1111111111", 10) != 0 || buffer[buffer_bytes] != '$') {
    ::munmap(p, size);
    return std::nullopt;
  }
  return Buffer(base, size, buffer);
}

Buffer::Buffer(Buffer&& other) noexcept : map_(other.map_), map_bytes_(other.map_bytes_), buffer_(other.buffer_) {
  // Without this the moved-from object would unmap the area still in use.
  other.map_ = nullptr;
}

Buffer::~Buffer() {
  if (map_) ::munmap(map_, map_bytes_);
}

std::string Buffer::command() const {
  std::string text;
  for (std::size_t i = 0; i < buffer_bytes && buffer_[i] != 0 && buffer_[i] != '$'; ++i)
    text += static_cast<char>(buffer_[i]);
  return text;
}

bool Buffer::write_command(std::string_view text) {
  if (text.size() > buffer_bytes) return false;
  std::memcpy(buffer_, text.data(), text.size());
  // A text of all 80 bytes gets no NUL, because the next byte is the guard.
  if (text.size() < buffer_bytes) buffer_[text.size()] = 0;
  return true;
}

}  // namespace kelv::handoff
