#pragma once
// A data segment that other processes of the same user can map by its number: a
// POSIX shared memory object named after the user and the segment, mode 0600. The
// PC itself never maps it: another process may shrink the object at any time, and a
// mapping would then fault. The program works on memory of the PC's own (the block of
// conventional memory at that segment), which goes to the object before every host
// child starts and comes back from it when the child has ended; a segment that came
// back shorter is marked damaged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::pc {

// The shared memory name of a segment for the user running this process.
std::string shared_segment_name(uint16_t segment);

class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // Makes a new segment with a free number (from first_number to FFFFh); false when
  // none could be made, and failure() then says why.
  static constexpr uint16_t first_number = 0x1000;
  bool create(std::size_t bytes, uint16_t first = first_number);
  const std::string& failure() const { return failure_; }
  // Makes the object of a given segment over memory of the PC's own at that segment (a
  // block of conventional memory); false when it cannot be made: failure() says why, and
  // is empty when the name is only taken (by another PC of the user), so that another
  // number may be tried.
  bool create_at(uint16_t segment, std::span<uint8_t> bytes);
  uint16_t segment() const { return segment_; }
  std::span<uint8_t> bytes() { return bytes_; }
  bool made() const { return fd_ >= 0; }

  // Before a host child starts: the object holds the program's bytes, whole.
  void publish();
  // When it has ended: the program's bytes are what the object holds. An object that
  // has shrunk gives what is left of it, and the segment is damaged.
  void collect();
  // Whether a child left the segment damaged since the last call.
  bool take_damage();

 private:
  // Makes the object of segment's name, bytes long, as this segment's; taken when
  // another holds the name, failed (failure() says why) when the host refuses.
  enum class Made : uint8_t { made, taken, failed };
  Made make_object(uint16_t segment, std::size_t bytes);

  uint16_t segment_ = 0;
  int fd_ = -1;
  std::vector<uint8_t> own_;  // the bytes of a segment made by create
  std::span<uint8_t> bytes_;  // those, or the PC's memory of one made by create_at
  bool damaged_ = false;
  std::string failure_;
};

}  // namespace platform::pc
