#pragma once
// The client an application links to reach the launcher's hand-off buffer.
//
// The launcher starts the application with a 19-character tail: the status digit,
// the buffer's offset and the launcher's data segment as five decimal digits each,
// and the home directory (such as "C:\KELV\"). On the Linux PC the data segment is
// a shared memory area that only the user can open, named after the user and the
// segment number. Before it ends, the application writes the next command into the
// 80-byte buffer: a program path, optionally "|" and an argument text, a batch file,
// or "$BYE$"; a text shorter than 80 bytes ends with a NUL.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelv::handoff {

struct AppTail {
  char status = '0';     // '0' first start, '1' to '4' how the last command went
  uint16_t offset = 0;   // of the buffer within the data segment
  uint16_t segment = 0;  // the launcher's data segment
  std::string home;      // such as "C:\KELV\"
};

// Reads the tail (leading blanks skipped); nothing when it is not of that form.
std::optional<AppTail> parse_tail(std::string_view tail);
// The shared memory name of a segment for the user running this process.
std::string segment_name(uint16_t segment);

// The buffer is reached through the shared object's descriptor rather than a mapping:
// an object cut short by someone else then gives short reads, never a SIGBUS, and a
// start costs no mapping.
class Buffer {
 public:
  // Opens the buffer the tail names; nothing when it cannot be reached or does not
  // carry the marks around it.
  static std::optional<Buffer> open(const AppTail& tail);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&&) = delete;
  ~Buffer();

  // The text in the buffer, up to its NUL or "$" (all 80 bytes when it has neither).
  // While the application runs, the launcher keeps the buffer reading as empty.
  std::string command() const;
  // Writes a command; false, and nothing written, for a text over 80 bytes (false too
  // when the object could not be written).
  bool write_command(std::string_view text);

 private:
  Buffer(int fd, uint16_t offset) : fd_(fd), offset_(offset) {}
  int fd_ = -1;
  uint16_t offset_ = 0;  // of the buffer within the object
};

}  // namespace kelv::handoff
