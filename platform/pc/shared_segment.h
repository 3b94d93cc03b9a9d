#pragma once
// A data segment that other processes of the same user can map by its number: a
// POSIX shared memory object named after the user and the segment, mode 0600.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::pc {

// The shared memory name of a segment for the user running this process.
std::string shared_segment_name(uint16_t segment);

class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // Makes a new segment with a free number; false when none could be made.
  bool create(std::size_t bytes);
  uint16_t segment() const { return segment_; }
  std::span<uint8_t> bytes() const { return {base_, size_}; }

 private:
  uint16_t segment_ = 0;
  uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform::pc
