#include "install/transfer/file_ops.h"

#include <vector>

#include "platform/dos_error.h"

namespace install::transfer {

using platform::DosError;
namespace dos_code = platform::dos_code;

bool file_exists(platform::Dos& dos, const std::string& path) {
  platform::FindState state;
  try {
    dos.find_first(path, platform::file_attr::hidden | platform::file_attr::system, state);
    return true;
  } catch (const DosError& e) {
    if (e.code() == dos_code::file_not_found || e.code() == dos_code::path_not_found ||
        e.code() == dos_code::no_more_files)
      return false;
    throw;
  }
}

std::string current_dir(platform::Dos& dos) {
  const uint8_t drive = dos.current_drive();
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + dos.current_directory(drive);
}

void change_dir(platform::Dos& dos, const std::string& path) {
  std::string rest = path;
  const uint8_t before = dos.current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || letter - 'A' >= dos.logical_drive_count())
      throw DosError(dos_code::invalid_drive);
    dos.select_drive(static_cast<uint8_t>(letter - 'A'));
    rest = path.substr(2);
  }
  if (rest.empty() || rest == ".") return;
  try {
    dos.change_directory(rest);
  } catch (const DosError&) {
    dos.select_drive(before);
    throw;
  }
}

void make_dir(platform::Dos& dos, const std::string& path) { dos.make_directory(path); }

uint8_t read_char(platform::Keyboard& keyboard) { return keyboard.read_char(); }

void copy_file(platform::Dos& dos, const std::string& source, const std::string& dest) {
  int in = -1, out = -1;
  auto close_quietly = [&dos](int& handle) {
    if (handle < 0) return;
    try {
      dos.close(handle);
    } catch (const DosError&) {
    }
    handle = -1;
  };
  try {
    in = dos.open(source, platform::OpenMode{platform::Access::read, platform::Sharing::deny_write, false});
    out = dos.create(dest, platform::file_attr::normal);
    std::vector<uint8_t> buffer(copy_buffer_bytes);
    for (;;) {
      const std::size_t n = dos.read(in, buffer);
      if (n == 0) break;
      if (dos.write(out, std::span<const uint8_t>(buffer.data(), n)) != n)
        throw DosError(disk_full_error, "the disk is full");
    }
    dos.set_file_stamp(out, dos.file_stamp(in));
    dos.close(in);
    in = -1;
    dos.close(out);
    out = -1;
  } catch (...) {
    close_quietly(in);
    close_quietly(out);
    throw;
  }
}

std::string read_whole_file(platform::Dos& dos, const std::string& path) {
  const int h = dos.open(path, platform::OpenMode{platform::Access::read, platform::Sharing::deny_write, false});
  std::string bytes;
  try {
    std::vector<uint8_t> buf(copy_buffer_bytes);
    for (std::size_t n; (n = dos.read(h, buf)) > 0;) bytes.append(reinterpret_cast<const char*>(buf.data()), n);
  } catch (...) {
    dos.close(h);
    throw;
  }
  dos.close(h);
  return bytes;
}

void write_whole_file(platform::Dos& dos, const std::string& path, const std::string& bytes) {
  const int h = dos.create(path, platform::file_attr::normal);
  try {
    if (dos.write(h, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) != bytes.size())
      throw DosError(disk_full_error, path + ": the disk is full");
  } catch (...) {
    dos.close(h);
    throw;
  }
  dos.close(h);
}

}  // namespace install::transfer
