#pragma once
// A Macintosh file as MacLHA stores it: a 128-byte MacBinary header, the data fork,
// the resource fork, each padded to 128 bytes. A member is taken for such a file
// only when the header matches it (its name, its length, a date near its own), as
// liblhasa decides; the file unpacked is then the data fork alone, or the resource
// fork when the data fork is empty. Any other data passes unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::builtin {

class MacBinaryUnwrap {
 public:
  // The member's name, length and time (Unix seconds) as its LHA header gives them.
  MacBinaryUnwrap(std::string name, uint64_t length, uint32_t unix_time);
  // Takes the next decoded bytes; appends what belongs to the file to out.
  void feed(const uint8_t* data, std::size_t n, std::string& out);
  // At the end of the data: what was held back (data shorter than a header).
  void finish(std::string& out);

 private:
  bool header_matches() const;

  std::string name_;
  uint64_t length_;
  uint32_t unix_time_;
  std::string header_;       // the first 128 bytes, until they are judged
  bool judged_ = false;
  bool wrapped_ = false;
  uint64_t to_pass_ = 0;     // of a wrapped file: the fork's bytes still to come
};

}  // namespace platform::builtin
