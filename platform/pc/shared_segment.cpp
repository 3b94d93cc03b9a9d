/*
 * Creates a shared memory object under a random free segment number, maps it, and unmaps and
 * unlinks it in the destructor. The name is built from the user id and the number alone, so the
 * number is enough to find the object again. While the object exists its path is registered with
 * endings.
 */
#include "platform/pc/shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/pc/endings.h"

namespace platform::pc {
namespace {

// Where the host keeps a shared memory object, for its removal by a signal handler.
std::string host_path_of(const std::string& name) { return "/dev/shm" + name; }

}  // namespace

std::string shared_segment_name(uint16_t segment) {
  return "/kelvo-" + std::to_string(::getuid()) + "-" + std::to_string(segment);
}

bool SharedSegment::create(std::size_t bytes) {
  std::random_device rd;
  std::uniform_int_distribution<int> pick(0x1000, 0xFFFF);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto segment = static_cast<uint16_t>(pick(rd));
    const std::string name = shared_segment_name(segment);
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // O_EXCL refuses a number that is taken, so an existing object is never reused; a clash
      // costs one of the 64 tries, another error ends the search.
      if (errno == EEXIST) continue;
      return false;
    }
    // A new object is empty and needs its size before it is mapped; the mapping outlives the
    // closed descriptor.
    void* p = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0
                  ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) {
      ::shm_unlink(name.c_str());
      return false;
    }
    endings::register_made_path(host_path_of(name).c_str());
    segment_ = segment;
    base_ = static_cast<uint8_t*>(p);
    size_ = bytes;
    return true;
  }
  return false;
}

SharedSegment::~SharedSegment() {
  if (!base_) return;
  ::munmap(base_, size_);
  const std::string name = shared_segment_name(segment_);
  ::shm_unlink(name.c_str());
  endings::unregister_made_path(host_path_of(name).c_str());
}

}  // namespace platform::pc
