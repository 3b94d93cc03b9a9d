/*
 * Derives both folders from the running executable's link, looked up afresh on each call.
 */
#include "platform/pc/host/program_files.h"

namespace platform::pc {

std::filesystem::path program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link falls back to the working directory, without reporting the error.
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

std::filesystem::path sample_diskettes_folder() {
  const std::filesystem::path up = program_folder().parent_path();
  const std::filesystem::path installed = up / "share" / "kelvo" / "diskettes";
  const std::filesystem::path built = up / "diskettes";
  std::error_code ec;
  // The build tree wins only when the installed folder is missing; with neither, the installed
  // path is returned though absent.
  if (!std::filesystem::is_directory(installed, ec) && std::filesystem::is_directory(built, ec)) return built;
  return installed;
}

}  // namespace platform::pc
