#pragma once
// A failing DOS call throws DosError carrying the DOS error code; nothing keeps a
// global last-error, so an error always travels with the call that failed.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

namespace dos_code {
inline constexpr uint16_t file_not_found = 0x02;
inline constexpr uint16_t path_not_found = 0x03;
inline constexpr uint16_t too_many_open_files = 0x04;
inline constexpr uint16_t access_denied = 0x05;
inline constexpr uint16_t invalid_handle = 0x06;
inline constexpr uint16_t not_enough_memory = 0x08;
inline constexpr uint16_t bad_format = 0x0B;
inline constexpr uint16_t invalid_drive = 0x0F;
inline constexpr uint16_t remove_current_dir = 0x10;
inline constexpr uint16_t no_more_files = 0x12;
// A critical error answered "fail" makes the call fail with 13h + the critical code.
inline constexpr uint16_t critical_base = 0x13;
inline constexpr uint16_t file_exists = 0x50;
}  // namespace dos_code

class DosError : public std::runtime_error {
 public:
  explicit DosError(uint16_t code);
  DosError(uint16_t code, const std::string& what);
  uint16_t code() const { return code_; }

 private:
  uint16_t code_ = 0;
};

// A readable name for a DOS error code ("path not found").
std::string dos_error_text(uint16_t code);

}  // namespace platform
