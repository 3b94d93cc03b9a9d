#include "install/transfer/file_ops.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_handle.h"
#include "platform/file_into_place.h"

namespace install::transfer {

using platform::DosError;
using platform::close_quietly;
namespace dos_code = platform::dos_code;

namespace {


// Only a to z change; other bytes, accented letters among them, stay as they are.
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string text) {
  for (char& c : text) c = upper_ascii(c);
  return text;
}

// Runs a DOS operation; a DOS error that does not yet say what was done is raised
// again with the description, which is only made when there is an error.
template <class Operation, class Describe>
auto described(Operation&& operation, Describe&& describe) {
  try {
    return operation();
  } catch (const DescribedDosError&) {
    // This handler must stand before the one for DosError, its base class, or an error already
    // described would be wrapped a second time.
    throw;
  } catch (const DosError& e) {
    throw DescribedDosError(e, describe());
  }
}

// The name's place in its path: after the drive and the last backslash.
std::size_t name_at(const std::string& path) {
  const std::size_t slash = path.rfind('\\');  // npos + 1 is 0
  const std::size_t drive_part = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return std::max(slash + 1, drive_part);
}

// Writes a whole file for dest through write_into and puts it in dest's place; on any
// error nothing of it stays and dest is as it was.
template <class WriteInto>
void replace_through_work_file(platform::Dos& dos, const std::string& dest, WriteInto&& write_into) {
  platform::FileIntoPlace file(dos, dest, [&](int n) { return work_file_for(dest, n); }, work_file_names);
  write_into(file.handle());
  file.place();
}

void write_all(platform::Dos& dos, int handle, std::span<const uint8_t> bytes) {
  // DOS reports a full disk as a short count, not as an error, so the count has to be compared.
  if (dos.write(handle, bytes) != bytes.size()) throw DosError(disk_full_error);
}

bool rewind(platform::Dos& dos, int in) {
  dos.seek(in, 0, platform::SeekFrom::start);
  return false;
}

// A copy whose destination already holds the source's bytes leaves it as it is, its
// stamp set to the source's in place where only that differs: no new file, no flush.
// Else the source is read again from its start, and false.
bool left_as_it_is(platform::Dos& dos, int in, const std::string& dest) {
  platform::OldBytes old(dos, dest);
  if (!old.there()) return false;
  const uint32_t size = dos.seek(in, 0, platform::SeekFrom::end);
  dos.seek(in, 0, platform::SeekFrom::start);
  if (size != old.size()) return false;
  std::vector<uint8_t> buffer(std::min<std::size_t>(copy_buffer_bytes, 64 * 1024));
  bool same = true;
  for (std::size_t n; same && (n = dos.read(in, buffer)) > 0;) same = old.follows(std::span(buffer).first(n));
  if (same && old.there()) {
    const platform::DosStamp stamp = dos.file_stamp(in);
    const bool stamp_too = dos.file_stamp(old.handle()) == stamp;
    if (!old.same()) return rewind(dos, in);
    if (stamp_too) return true;
    int h = dos.open(dest, platform::OpenMode{platform::Access::read_write, platform::Sharing::deny_all, false});
    try {
      dos.set_file_stamp(h, stamp);
    } catch (...) {
      close_quietly(dos, h);
      throw;
    }
    dos.close(h);
    return true;
  }
  return rewind(dos, in);
}

}  // namespace

// The text reads like "cannot read C:\KELV\README: ... (DOS error 5)", with the words for the code
// in the middle.
DescribedDosError::DescribedDosError(const DosError& cause, const std::string& doing)
    : DosError(cause.code(), doing + ": " + dos_error_words(cause.code()) + " (DOS error " +
                                 std::to_string(cause.code()) + ")") {}

std::string dos_error_words(uint16_t code) {
  if (code == disk_full_error) return "the disk is full";
  return platform::dos_error_text(code);
}

// Used for messages. With drive C current in KELV, "wyk.exe" becomes "C:\KELV\WYK.EXE"; "." and
// ".." are not resolved. If DOS cannot be asked, the given path is returned in capitals, so that
// describing an error does not raise another.
std::string full_dos_path(platform::Dos& dos, const std::string& path) {
  try {
    uint8_t drive = dos.current_drive();
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
      drive = static_cast<uint8_t>(upper_ascii(path[0]) - 'A');
      rest = path.substr(2);
    }
    std::string out = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
      rest.erase(0, 1);
    } else {
      const std::string dir = dos.current_directory(drive);
      // In the root the directory is empty, and skipping it avoids a double backslash.
      if (!dir.empty()) out += dir + "\\";
    }
    return upper_ascii(out + rest);
  } catch (const DosError&) {
    return upper_ascii(path);
  }
}

std::string work_file_for(const std::string& path, int n) {
  const std::size_t at = name_at(path);
  const std::string name = path.substr(at);
  const std::string stem = name.substr(0, name.find('.'));
  std::string extension = "$$$";
  if (n > 0) extension = {'$', static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  return path.substr(0, at) + stem + "." + extension;
}

bool file_exists(platform::Dos& dos, const std::string& path) {
  platform::FindState state;
  try {
    // The mask lets hidden and system files be found but leaves out directories, so a directory of
    // that name does not count as a file.
    dos.find_first(path, platform::file_attr::hidden | platform::file_attr::system, state);
    return true;
  } catch (const DosError& e) {
    if (e.code() == dos_code::file_not_found || e.code() == dos_code::path_not_found ||
        e.code() == dos_code::no_more_files)
      return false;
    // Other errors, such as a drive that is not ready, are not taken for absence; the caller
    // decides.
    throw;
  }
}

std::string current_dir(platform::Dos& dos) {
  const uint8_t drive = dos.current_drive();
  const std::string dir = dos.current_directory(drive);
  std::string path;
  path.reserve(3 + dir.size());
  path += static_cast<char>('A' + drive);
  path += ":\\";
  path += dir;
  return path;
}

void change_dir(platform::Dos& dos, const std::string& path) {
  // Remembered so that a failed directory change can put the old drive back.
  const uint8_t before = dos.current_drive();
  described(
      [&] {
        std::string rest = path;
        if (path.size() >= 2 && path[1] == ':') {
          const char letter = upper_ascii(path[0]);
          // Drives count from 0, so a count of 5 admits A to E.
          if (letter < 'A' || letter > 'Z' || letter - 'A' >= dos.logical_drive_count())
            throw DosError(dos_code::invalid_drive);
          // The drive is selected first because the directory is then given without its letter.
          dos.select_drive(static_cast<uint8_t>(letter - 'A'));
          rest = path.substr(2);
        }
        // A bare "C:" changes the drive and keeps the directory that is current there.
        if (rest.empty() || rest == ".") return;
        try {
          dos.change_directory(rest);
        } catch (const DosError&) {
          dos.select_drive(before);
          throw;
        }
      },
      [&] { return "cannot change to the directory " + full_dos_path(dos, path); });
}

void make_dir(platform::Dos& dos, const std::string& path) {
  described([&] { dos.make_directory(path); },
            [&] { return "cannot create the directory " + full_dos_path(dos, path); });
}

uint8_t read_char(platform::Keyboard& keyboard) { return keyboard.read_char(); }

void copy_file(platform::Dos& dos, const std::string& source, const std::string& dest) {
  described(
      [&] {
        int in = dos.open(source, platform::OpenMode{platform::Access::read, platform::Sharing::deny_write, false});
        try {
          // A free name gets its new file at once; only a file already there is read
          // (and left as it is when it holds the source's bytes).
          platform::FileIntoPlace file(
              dos, dest, [&](int n) { return work_file_for(dest, n); }, work_file_names,
              platform::FileIntoPlace::WhereFree{});
          if (!file.made()) {
            if (left_as_it_is(dos, in, dest)) {
              dos.close(in);
              return;
            }
            file.make();
          }
          // Left uninitialised: every byte written is one read just before.
          const std::unique_ptr<uint8_t[]> buffer(new uint8_t[copy_buffer_bytes]);
          const std::span<uint8_t> room(buffer.get(), copy_buffer_bytes);
          for (std::size_t n, written; (n = dos.copy_data(in, file.handle(), room, written)) > 0;)
            if (written != n) throw DosError(disk_full_error);
          dos.copy_file_stamp(in, file.handle());
          file.place();
          dos.close(in);
        } catch (...) {
          close_quietly(dos, in);
          throw;
        }
      },
      [&] { return "cannot copy " + full_dos_path(dos, source) + " to " + full_dos_path(dos, dest); });
}

std::string read_whole_file(platform::Dos& dos, const std::string& path) {
  return described(
      [&] {
        int h = dos.open(path, platform::OpenMode{platform::Access::read, platform::Sharing::deny_write, false});
        std::string bytes;
        try {
          // Pieces of 64 KB: a whole file is mostly small (brolk.dba, AUTOEXEC.BAT), and a
          // copy's megabyte, zeroed, would stand beside it for nothing.
          std::vector<uint8_t> buf(std::min<std::size_t>(copy_buffer_bytes, 64 * 1024));
          for (std::size_t n; (n = dos.read(h, buf)) > 0;) bytes.append(reinterpret_cast<const char*>(buf.data()), n);
        } catch (...) {
          close_quietly(dos, h);
          throw;
        }
        dos.close(h);
        return bytes;
      },
      [&] { return "cannot read " + full_dos_path(dos, path); });
}

void write_whole_file(platform::Dos& dos, const std::string& path, const std::string& bytes) {
  described(
      [&] {
        const std::span data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        {
          platform::OldBytes old(dos, path);  // closed before any new file takes its place
          if (old.there() && old.size() == bytes.size() && old.follows(data) && old.same()) return;
        }
        replace_through_work_file(dos, path, [&](int out) { write_all(dos, out, data); });
      },
      [&] { return "cannot write " + full_dos_path(dos, path); });
}

void write_file_by_pieces(platform::Dos& dos, const std::string& path,
                          const std::function<void(const PieceWriter&)>& produce) {
  described(
      [&] {
        // The new file is written beside the old one's bytes, and given up when they are the
        // same. The old file is opened once the new one is made (a drive may refuse to make
        // a file that takes the place of an open one) and closed before it is put in place.
        platform::FileIntoPlace file(dos, path, [&](int n) { return work_file_for(path, n); }, work_file_names);
        platform::OldBytes old(dos, path);
        produce([&](std::string_view piece) {
          const std::span bytes(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
          write_all(dos, file.handle(), bytes);
          old.follows(bytes);
        });
        if (old.same()) return;  // the new file goes with `file`
        file.place();
      },
      [&] { return "cannot write " + full_dos_path(dos, path); });
}

}  // namespace install::transfer
