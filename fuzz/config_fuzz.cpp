// Fuzz target: arbitrary bytes as AUTOEXEC.BAT and as CONFIG.SYS for both rewrites.
// Checks what must hold of every output: CR only before LF; no lower-case a-z and no
// leading blank in a rewritten file; every PATH line names the directory; every
// FILES and BUFFERS line is the setting; a file without a PATH line keeps its lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/config/text_rules.h"

namespace {

using namespace install::config;

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> output_lines(const std::string& out) {
  // Every line ends in CR LF, and no other CR or LF stands anywhere.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find("\r\n", at);
    require(end != std::string::npos);
    std::string line = out.substr(at, end - at);
    require(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

void check_rewritten(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    for (char c : l) require(!(c >= 'a' && c <= 'z'));
    require(l.empty() || l[0] != ' ');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string dir = "C:\\KELV";
  const auto old_lines = read_lines(in);
  const auto autoexec = output_lines(new_autoexec(in, dir));
  if (scan_for_keyword(old_lines, 0, Keyword::path)) {
    check_rewritten(autoexec);
    for (const auto& l : autoexec)
      if (l.rfind("PATH", 0) == 0) require(l.find(";" + dir) != std::string::npos);
  } else {
    require(!autoexec.empty() && autoexec[0] == "PATH " + dir + ";");
    require(autoexec.size() == old_lines.size() + 1);
    for (std::size_t i = 0; i < old_lines.size(); ++i) require(autoexec[i + 1] == old_lines[i]);
  }
  const auto config = output_lines(new_config(in));
  check_rewritten(config);
  bool files = false, buffers = false;
  for (const auto& l : config) {
    if (l.rfind("FILES", 0) == 0) {
      require(l == "FILES = 25");
      files = true;
    }
    if (l.rfind("BUFFERS", 0) == 0) {
      require(l == "BUFFERS = 25");
      buffers = true;
    }
  }
  require(files && buffers);
  return 0;
}
