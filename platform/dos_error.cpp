/*
 * Turns a DOS error code into readable text and builds the exception that carries both. The
 * one-argument constructor composes its message from the text lookup and hands it to the
 * two-argument one, which stores the code beside a message chosen by the caller.
 */
#include "platform/dos_error.h"

namespace platform {

std::string dos_error_text(uint16_t code) {
  switch (code) {
    case dos_code::file_not_found: return "file not found";
    case dos_code::path_not_found: return "path not found";
    case dos_code::too_many_open_files: return "too many open files";
    case dos_code::access_denied: return "access denied";
    case dos_code::invalid_handle: return "invalid handle";
    case dos_code::not_enough_memory: return "not enough memory";
    case dos_code::bad_format: return "invalid format";
    case dos_code::invalid_drive: return "invalid drive";
    case dos_code::remove_current_dir: return "attempt to remove the current directory";
    case dos_code::no_more_files: return "no more files";
    case dos_code::file_exists: return "file exists";
    // Critical errors are offset by 13h, so these three cases are codes 13h, 15h and 1Fh.
    case dos_code::critical_base + 0: return "disk write-protected";
    case dos_code::critical_base + 2: return "drive not ready";
    case dos_code::critical_base + 0x0C: return "general failure";
    default: break;
  }
  // Covers the remaining codes from 13h to 22h, such as 14h; the named ones have already returned
  // above.
  if (code >= dos_code::critical_base && code <= dos_code::critical_base + 0x0F)
    return "device error";
  return "error";
}

// The number appears in decimal: code 12h reads "DOS error 18 (no more files)".
DosError::DosError(uint16_t code)
    : DosError(code, "DOS error " + std::to_string(code) + " (" + dos_error_text(code) + ")") {}

DosError::DosError(uint16_t code, const std::string& what) : std::runtime_error(what), code_(code) {}

}  // namespace platform
