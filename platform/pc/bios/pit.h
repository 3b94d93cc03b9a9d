#pragma once
// The timer chip (an 8253/8254 at ports 40h-43h) counting by the host's monotonic
// clock: channel 0 paces INT 8, channel 1 is the refresh counter, channel 2 drives
// the speaker. Counters read as they count down, through a latch when the program
// latches them, low byte and high byte as the access mode says.
#include <array>
#include <cstdint>

namespace platform::pc {

class Pit {
 public:
  static constexpr double input_hz = 1193181.666;

  Pit();
  uint8_t read(uint8_t channel, int64_t now_ns);
  void write(uint8_t channel, uint8_t value, int64_t now_ns);
  void control(uint8_t value, int64_t now_ns);  // port 43h

  // INT 8s a second, and when channel 0 was last loaded.
  double channel0_hz() const { return input_hz / channels_[0].reload; }
  int64_t channel0_loaded_ns() const { return channels_[0].loaded_ns; }
  // Channel 2's output, as port 61h bit 5 shows it.
  bool out2(int64_t now_ns) const;

 private:
  struct Channel {
    uint32_t reload = 0x10000;  // a count of 0 stands for 65536
    uint8_t mode = 3;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool read_high = false, write_high = false;
    uint8_t low_written = 0;
    bool latched = false;
    uint16_t latch = 0;
    int64_t loaded_ns = 0;
  };
  static uint64_t elapsed_counts(const Channel& c, int64_t now_ns);
  static uint16_t count(const Channel& c, int64_t now_ns);
  void latch(Channel& c, int64_t now_ns) const;

  std::array<Channel, 3> channels_{};
};

}  // namespace platform::pc
