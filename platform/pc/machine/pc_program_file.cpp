#include "platform/pc/machine/pc_program_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::pc {
namespace {

// The longest first line taken for a mark: a name is short, and a large file is no such file.
constexpr std::size_t head_bytes = 80;

}  // namespace

std::optional<std::string> pc_program_in(std::string_view head) {
  if (head.substr(0, pc_program_mark.size()) != pc_program_mark) return std::nullopt;
  head.remove_prefix(pc_program_mark.size());
  const std::size_t end = head.find_first_of("\r\n");
  if (end == std::string_view::npos) return std::nullopt;  // no whole first line
  std::string_view name = head.substr(0, end);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> pc_program_named(int fd, const std::string& file) {
  int own = -1;
  if (fd < 0) fd = own = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char head[head_bytes];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (own >= 0) ::close(own);
  if (n <= 0) return std::nullopt;
  return pc_program_in(std::string_view(head, static_cast<std::size_t>(n)));
}

}  // namespace platform::pc
