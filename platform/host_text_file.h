#pragma once
// A text file of the host that the PC reads for itself (a machine profile, a key
// script): read whole up to a bound, opened without blocking so that a FIFO with no
// writer is refused instead of hanging the start, and named as no such file when it
// is a folder (or, where only a regular file will do, anything else).
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

struct HostTextFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HostTextFileKind {
  const char* name;            // "machine profile", "key script"
  std::size_t max_bytes;
  bool regular_only = false;   // a pipe may bring a key script, never a profile
};

// The file's bytes; HostTextFileError with a message that names the file and its kind.
std::string read_host_text_file(const std::filesystem::path& file, const HostTextFileKind& kind);

}  // namespace platform
