/*
 * Writes the picture and the text of the screen under work names first, then renames both to one
 * free base name, so that a final name is given only to a file written to its end. Failures come
 * out as std::runtime_error; the helpers remove the work file they were busy with, and
 * write_screenshot removes the other.
 */
#include "platform/pc/screen/screenshot.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/pc/screen/screen_picture.h"

namespace platform::pc {
namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
  throw std::runtime_error("cannot write the screenshot " + file.string() + ": " + std::strerror(error));
}

// A work file beside the final one, written whole and flushed.
std::filesystem::path write_work_file(const std::filesystem::path& folder, const std::string& text) {
  std::string pattern = (folder / ".screenshot-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail(pattern, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before close and unlink, which may change errno; a write of 0 bytes sets none, so EIO
      // stands in.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(pattern.c_str());
      fail(pattern, error);
    }
    // write may take less than asked, so the loop goes on after the bytes already taken.
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private to its owner, and umask tells the mask only by setting a new
  // one, hence the pair of calls; a mask of 022 gives 0644.
  const mode_t mask = ::umask(0);  // as a file made the plain way: 0666 less the umask
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(pattern.c_str());
    fail(pattern, error);
  }
  return pattern;
}

// Renames the work file to a name that is not there yet; false when the name is taken.
bool place(const std::filesystem::path& work, const std::filesystem::path& file) {
  // RENAME_NOREPLACE checks and renames in one step, so a file made meanwhile by another process
  // is not overwritten.
  if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return false;
  ::unlink(work.c_str());
  fail(file, error);
}

}  // namespace

std::filesystem::path default_screenshot_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  // A variable set but empty counts as unset; without HOME too, the folder is relative to the
  // current one.
  if (state && *state) {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "state";
  }
  return base / "kelvo" / "screenshots";
}

std::string screenshot_name(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  return buf;
}

std::filesystem::path write_screenshot(const Video& screen, const std::filesystem::path& folder,
                                       const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot make the screenshot folder " + folder.string() + ": " + ec.message());
  const std::filesystem::path svg_work = write_work_file(folder, screen_svg(screen));
  std::filesystem::path text_work;
  try {
    text_work = write_work_file(folder, screen_text(screen));
  } catch (...) {
    ::unlink(svg_work.c_str());
    throw;
  }
  for (int n = 1; n <= 10000; ++n) {
    const std::string base = n == 1 ? name : name + "-" + std::to_string(n);
    const std::filesystem::path svg = folder / (base + ".svg"), text = folder / (base + ".txt");
    try {
      // Nothing was moved yet, so both work files are still there for the next number.
      if (!place(svg_work, svg)) continue;
      if (place(text_work, text)) return svg;
      // The text's name is taken: the picture goes back to its work name for the next try.
      if (::rename(svg.c_str(), svg_work.c_str()) != 0) fail(svg, errno);
    } catch (...) {
      ::unlink(svg_work.c_str());
      ::unlink(text_work.c_str());
      throw;
    }
  }
  ::unlink(svg_work.c_str());
  ::unlink(text_work.c_str());
  throw std::runtime_error("cannot write the screenshot " + (folder / name).string() + ": every name is taken");
}

}  // namespace platform::pc
