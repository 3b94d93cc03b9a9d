#include "platform/pc/children/shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/pc/host/endings.h"
#include "platform/pc/host/leftovers.h"

namespace platform::pc {
namespace {

// Where the host keeps a shared memory object, for its removal by a signal handler.
std::string host_path_of(const std::string& name) { return "/dev/shm" + name; }

}  // namespace

std::string shared_segment_name(uint16_t segment) {
  return "/kelvo-" + std::to_string(::getuid()) + "-" + std::to_string(segment);
}

SharedSegment::Made SharedSegment::make_object(uint16_t segment, std::size_t bytes) {
  const std::string name = shared_segment_name(segment);
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Made::taken;
    failure_ = host_path_of(name) + " cannot be made: " + std::strerror(errno);
    return Made::failed;
  }
  leftovers::hold_object(fd, host_path_of(name));  // ours while this process runs
  if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    failure_ = host_path_of(name) + " cannot hold " + std::to_string(bytes) + " bytes: " + std::strerror(errno);
    ::close(fd);
    ::shm_unlink(name.c_str());
    return Made::failed;
  }
  endings::register_made_path(host_path_of(name).c_str());
  segment_ = segment;
  fd_ = fd;
  return Made::made;
}

// The numbers are tried from a random one on, each once: a name that is taken (by a
// live PC, or by another user who made objects of our names) is passed over, so that
// squatters cannot use up the tries.
bool SharedSegment::create(std::size_t bytes, uint16_t first) {
  const uint32_t count = 0x10000u - first;
  std::random_device rd;
  const uint32_t start = std::uniform_int_distribution<uint32_t>(0, count - 1)(rd);
  failure_.clear();
  for (uint32_t k = 0; k < count; ++k) {
    const auto segment = static_cast<uint16_t>(first + (start + k) % count);
    const Made made = make_object(segment, bytes);
    if (made == Made::taken) continue;
    if (made == Made::failed) return false;
    own_.assign(bytes, 0);
    bytes_ = own_;
    return true;
  }
  failure_ = "every name " + host_path_of(shared_segment_name(first)) + " to -" + std::to_string(0xFFFF) +
             " is taken";
  return false;
}

bool SharedSegment::create_at(uint16_t segment, std::span<uint8_t> bytes) {
  failure_.clear();
  if (make_object(segment, bytes.size()) != Made::made) return false;
  bytes_ = bytes;
  return true;
}

void SharedSegment::publish() {
  if (fd_ < 0) return;
  // Written whole from the start, which also gives a shrunk object its size back.
  std::size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t n = ::pwrite(fd_, bytes_.data() + done, bytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void SharedSegment::collect() {
  if (fd_ < 0) return;
  // What the object still holds: a read of it all stops short where it has been cut.
  std::size_t done = 0;
  while (done < bytes_.size()) {
    const ssize_t n = ::pread(fd_, bytes_.data() + done, bytes_.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      damaged_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

bool SharedSegment::take_damage() {
  const bool was = damaged_;
  damaged_ = false;
  return was;
}

SharedSegment::~SharedSegment() {
  if (fd_ < 0) return;
  ::close(fd_);
  const std::string name = shared_segment_name(segment_);
  ::shm_unlink(name.c_str());
  endings::unregister_made_path(host_path_of(name).c_str());
}

}  // namespace platform::pc
