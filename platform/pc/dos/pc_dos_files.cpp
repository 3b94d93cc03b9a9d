// The PC's DOS: file handles over the volumes' open files, reading and writing,
// stamps and attributes, free space.
#include "platform/pc/dos/pc_dos.h"

#include <algorithm>

#include "platform/dos_error.h"

namespace platform::pc {

// Keeps a table of open files indexed by handle, each slot empty or holding a device or a file on
// a drive's volume. Calls that take a path send device names aside, have the path resolved to a
// drive and its parts, and run the work inside on_volume, which checks the medium and repeats the
// work when the critical-error handler answers retry. Opening and creating end in add_handle;
// calls on an open handle start at file(), which rejects a handle that is not open. Duplicated
// handles share one file object, so the file itself is closed only with its last handle.
int PcDos::add_handle(OpenFile f) {
  // Room for every handle at once: a file held by reference stays where it is.
  if (files_.capacity() < 255) files_.reserve(255);
  // Handles 0 to 4 are never given out here. The lowest free slot wins, so a program that closes
  // handle 6 while 5 is open gets 6 again from its next open.
  for (int h = 5; h < 255; ++h) {
    const auto at = static_cast<std::size_t>(h);
    if (at < files_.size() && files_[at]) continue;
    // The slots this adds below the new one stay empty. Growth never passes 255 slots, so the
    // reserved room is enough and nothing moves.
    if (at >= files_.size()) files_.resize(at + 1);
    files_[at] = std::move(f);
    return h;
  }
  throw DosError(dos_code::too_many_open_files);
}

// The reference stays good while other handles are opened, but not past the close of this one,
// which empties the slot.
PcDos::OpenFile& PcDos::file(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size() || !files_[static_cast<std::size_t>(handle)])
    throw DosError(dos_code::invalid_handle);
  return *files_[static_cast<std::size_t>(handle)];
}

int PcDos::open_device(DosDevice device, bool unnamed) {
  OpenFile f;
  f.access = Access::read_write;
  f.device = device;
  f.unnamed = unnamed;
  f.drive = current_drive_;
  return add_handle(std::move(f));
}

// Enter ends the line (given with CR LF), Ctrl-Z ends it with the Ctrl-Z that a reader
// takes for the end of the file; backspace takes back what was typed. What the reader's
// buffer does not take is given to the next read.
std::size_t PcDos::read_console(std::span<uint8_t> buffer) {
  // New keys are asked for only once the previous line is used up. With "DIR" and Enter typed,
  // five bytes wait: a two-byte buffer gets "DI", the next read "R" and CR, the one after that LF.
  if (console_line_.empty()) {
    // Without a key source the read gives 0 bytes, which a reader takes for the end of the file.
    if (!console_key) return 0;
    std::string line;
    for (;;) {
      const Key k = console_key();
      if (k.ch == 0) continue;  // an extended key: no character
      if (k.ch == '\r') {
        line += "\r\n";
        break;
      }
      if (k.ch == 0x1A) {
        line += '\x1A';
        write_stdout("^Z");
        break;
      }
      if (k.ch == 0x08) {
        if (!line.empty()) {
          line.pop_back();
          // Step back, overwrite the character with a blank, step back again. On an empty line
          // nothing is echoed, so what stood before the input is not wiped out.
          write_stdout("\b \b");
        }
        continue;
      }
      // 126 characters and CR LF make at most 128 bytes. The test comes after those for Enter,
      // Ctrl-Z and backspace, so a full line can still be ended or shortened; other keys are
      // dropped without an echo.
      if (line.size() >= 126) continue;
      line += static_cast<char>(k.ch);
      write_stdout(std::string_view(&line.back(), 1));
    }
    write_stdout("\r\n");
    console_line_ = std::move(line);
  }
  const std::size_t n = std::min(console_line_.size(), buffer.size());
  std::copy_n(console_line_.begin(), n, buffer.begin());
  console_line_.erase(0, n);
  return n;
}

int PcDos::duplicate(int handle) {
  OpenFile copy = file(handle);
  // Only the original handle can still name the file: on the copy, name_unnamed fails.
  copy.unnamed = copy.replacing = false;
  return add_handle(std::move(copy));
}

int PcDos::open(const std::string& path, OpenMode mode) {
  if (const DosDevice device = dos_device_of(path); device != DosDevice::none) return open_device(device);
  const DrivePath p = parse(path, Last::lookup);
  // No parts means the root directory, which cannot be opened as a file.
  if (p.parts.empty()) throw DosError(dos_code::access_denied);
  DriveVolume* volume = nullptr;
  auto opened = on_volume(p.drive, mode.access != Access::read, [&](DriveVolume& v) {
    // Set inside the operation because a retry runs it again: the handle then remembers the volume
    // of the attempt that succeeded.
    volume = &v;
    return v.open(p.parts, mode.access);
  });
  return add_handle({std::move(opened), volume, p.drive, mode.access});
}

int PcDos::create(const std::string& path, uint8_t attr) { return make_file(path, attr, false); }

int PcDos::create_new(const std::string& path, uint8_t attr) { return make_file(path, attr, true); }

int PcDos::make_file(const std::string& path, uint8_t attr, bool only_new) {
  // A device is opened, never made: DOS "creates" CON or NUL by opening it.
  if (const DosDevice device = dos_device_of(path); device != DosDevice::none) return open_device(device);
  const DrivePath p = parse(path, Last::new_name);
  if (p.parts.empty()) throw DosError(dos_code::path_not_found);
  DriveVolume* volume = nullptr;
  auto made = on_volume(p.drive, true, [&](DriveVolume& v) {
    volume = &v;
    return v.create(p.parts, attr, only_new);
  });
  return add_handle({std::move(made), volume, p.drive, Access::read_write});
}

int PcDos::create_unnamed(const std::string& path, uint8_t attr) { return make_unnamed(path, attr, false); }

int PcDos::create_replacement(const std::string& path, uint8_t attr) { return make_unnamed(path, attr, true); }

void PcDos::name_new_file(int handle, const std::string& path) { name_unnamed(handle, path, false); }

void PcDos::replace_with_new_file(int handle, const std::string& path) { name_unnamed(handle, path, true); }

// -1 where the drive's medium makes no such file (a folder's file is replaced through
// a work file).
int PcDos::make_unnamed(const std::string& path, uint8_t attr, bool replacing) {
  if (const DosDevice device = dos_device_of(path); device != DosDevice::none) return open_device(device, true);
  // A replacement names a file that is already there, so its name is parsed for lookup; otherwise
  // the last part is a name still to be made.
  const DrivePath p = parse(path, replacing ? Last::lookup : Last::new_name);
  if (p.parts.empty()) throw DosError(replacing ? dos_code::file_not_found : dos_code::path_not_found);
  DriveVolume* volume = nullptr;
  auto made = on_volume(p.drive, true, [&](DriveVolume& v) {
    volume = &v;
    return v.create_unnamed(p.parts, attr, replacing);
  });
  if (!made) return -1;
  return add_handle({std::move(made), volume, p.drive, Access::read_write, true, replacing});
}

void PcDos::name_unnamed(int handle, const std::string& path, bool replacing) {
  // A handle is finished the way it was begun: one from create_replacement only by
  // replace_with_new_file, one from create_unnamed only by name_new_file.
  if (file(handle).replacing != replacing) throw DosError(replacing ? dos_code::invalid_handle : dos_code::access_denied);
  if (!file(handle).unnamed) throw DosError(dos_code::access_denied);
  if (file(handle).device != DosDevice::none) {  // what was written went to the device: nothing to name
    if (dos_device_of(path) != file(handle).device) throw DosError(dos_code::access_denied);
    file(handle).unnamed = file(handle).replacing = false;
    return;
  }
  const DrivePath p = parse(path, replacing ? Last::lookup : Last::new_name);
  if (p.parts.empty()) throw DosError(dos_code::path_not_found);
  OpenFile& f = file(handle);
  // The data already lies on the handle's drive, and naming does not carry it to another.
  if (p.drive != f.drive) throw DosError(dos_code::access_denied);
  on_volume(p.drive, true, [&](DriveVolume&) { f.volume->name_unnamed(*f.file, p.parts, replacing); return 0; });
  // Cleared only after the volume has done the naming: if that throws, the handle still counts as
  // unnamed and the call can be made again.
  f.unnamed = false;
  f.replacing = false;
}

std::size_t PcDos::read(int handle, std::span<uint8_t> buffer) {
  OpenFile& f = file(handle);
  if (f.access == Access::write) throw DosError(dos_code::access_denied);
  if (f.device == DosDevice::console) return read_console(buffer);
  if (f.device == DosDevice::nul) return 0;
  // The file object does the reading; on_volume is there for the medium check and for turning a
  // fault into a critical error.
  return on_volume(f.drive, false, [&](DriveVolume&) { return f.file->read(buffer); });
}

std::size_t PcDos::write(int handle, std::span<const uint8_t> data) {
  OpenFile& f = file(handle);
  if (f.access == Access::read) throw DosError(dos_code::access_denied);
  if (f.device == DosDevice::console) write_console(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  // Both devices report everything as written; for NUL the bytes are simply dropped.
  if (f.device != DosDevice::none) return data.size();
  return on_volume(f.drive, true, [&](DriveVolume&) { return f.file->write(data); });
}

// The volume of the file written moves the bytes itself where it can (the kernel
// copies between host files); elsewhere a read and a write do.
std::size_t PcDos::copy_data(int from, int to, std::span<uint8_t> buffer, std::size_t& written) {
  OpenFile& in = file(from);
  OpenFile& out = file(to);
  // Wrong access and devices go to the general copy, whose reads and writes give the usual errors
  // and device handling. Past this point both handles have a file behind them.
  if (in.access == Access::write || out.access == Access::read || in.device != DosDevice::none ||
      out.device != DosDevice::none)
    return Dos::copy_data(from, to, buffer, written);
  // on_volume below checks only the target's drive, so the source's medium is checked here.
  check_media(in.drive, false);
  const auto moved = on_volume(out.drive, true, [&](DriveVolume&) {
    return out.volume->copy_data(*in.file, *out.file, buffer.size());
  });
  if (!moved) return Dos::copy_data(from, to, buffer, written);
  // Here the bytes taken from the source and those written are the same count; the general copy
  // sets the two itself.
  written = *moved;
  return written;
}

uint32_t PcDos::seek(int handle, int64_t offset, SeekFrom from) {
  OpenFile& f = file(handle);
  if (f.device != DosDevice::none) return 0;  // a device has no position
  return f.file->seek(offset, from);
}

// Only a handle that can write asks for its medium: a file written gets its stamp there.
void PcDos::close(int handle) {
  // The entry is taken out and its slot emptied first: the handle is free even if closing the file
  // throws, and the search for duplicates cannot find the handle itself.
  OpenFile f = std::move(file(handle));
  files_[static_cast<std::size_t>(handle)].reset();
  if (f.device != DosDevice::none) return;
  // A duplicate still open keeps the file open.
  for (const auto& other : files_)
    if (other && other->file == f.file) return;
  if (f.access == Access::read) return f.file->close();
  on_volume(f.drive, true, [&](DriveVolume&) { f.file->close(); return 0; });
}

void PcDos::commit(int handle) {
  OpenFile& f = file(handle);
  if (f.device != DosDevice::none) return;
  // The volume stored in the handle does the commit, as it is the one that made this file object.
  on_volume(f.drive, true, [&](DriveVolume&) { f.volume->commit(*f.file); return 0; });
}

void PcDos::commit_data(int handle) {
  OpenFile& f = file(handle);
  if (f.device != DosDevice::none) return;
  on_volume(f.drive, true, [&](DriveVolume&) { f.volume->commit_data(*f.file); return 0; });
}

// Only volumes already made: a drive nobody used holds nothing back.
void PcDos::flush_buffers() {
  for (uint8_t d = 0; d < 26; ++d) {
    Drive* drive = drives_.find(d);
    if (!drive || !drive->volume_made()) continue;
    on_volume(d, false, [&](DriveVolume& v) { v.flush(); return 0; });
  }
}

void PcDos::delete_file(const std::string& path) {
  if (dos_device_of(path) != DosDevice::none) throw DosError(dos_code::access_denied);
  const DrivePath p = parse(path, Last::lookup);
  if (p.parts.empty()) throw DosError(dos_code::file_not_found);
  on_volume(p.drive, true, [&](DriveVolume& v) { v.delete_file(p.parts); return 0; });
}

void PcDos::rename_file(const std::string& from, const std::string& to) {
  if (dos_device_of(from) != DosDevice::none || dos_device_of(to) != DosDevice::none)
    throw DosError(dos_code::access_denied);
  const DrivePath a = parse(from, Last::lookup);
  const DrivePath b = parse(to, Last::new_name);
  // A rename changes entries within one volume, so both paths must lie on the same drive, and
  // neither may be the root.
  if (a.drive != b.drive || a.parts.empty() || b.parts.empty()) throw DosError(dos_code::access_denied);
  on_volume(a.drive, true, [&](DriveVolume& v) { v.rename(a.parts, b.parts); return 0; });
}

void PcDos::replace_file(const std::string& from, const std::string& to) {
  if (dos_device_of(from) != DosDevice::none || dos_device_of(to) != DosDevice::none)
    throw DosError(dos_code::access_denied);
  const DrivePath a = parse(from, Last::lookup);
  // Unlike in a rename, the target is parsed as an existing name, since its file is the one to be
  // replaced.
  const DrivePath b = parse(to, Last::lookup);
  if (a.drive != b.drive || a.parts.empty() || b.parts.empty()) throw DosError(dos_code::access_denied);
  on_volume(a.drive, true, [&](DriveVolume& v) { v.replace(a.parts, b.parts); return 0; });
}

DosStamp PcDos::file_stamp(int handle) {
  OpenFile& f = file(handle);
  // A device gives an empty stamp, and setting one on it does nothing.
  return f.device != DosDevice::none ? DosStamp{} : f.file->stamp();
}

void PcDos::set_file_stamp(int handle, DosStamp stamp) {
  OpenFile& f = file(handle);
  if (f.device != DosDevice::none) return;
  on_volume(f.drive, true, [&](DriveVolume&) { f.file->set_stamp(stamp); return 0; });
}

void PcDos::copy_file_stamp(int from, int to) {
  OpenFile& in = file(from);
  OpenFile& out = file(to);
  if (in.device != DosDevice::none || out.device != DosDevice::none) return;
  // Only the target's drive is checked, and for writing, as that is where the stamp goes.
  on_volume(out.drive, true, [&](DriveVolume&) { out.volume->copy_stamp(*in.file, *out.file); return 0; });
}

// A device has no directory entry: it is not found (COPY then takes it for a new file).
uint8_t PcDos::file_attributes(const std::string& path) {
  if (dos_device_of(path) != DosDevice::none) throw DosError(dos_code::file_not_found);
  const DrivePath p = parse(path, Last::lookup);
  // The root is not refused here, unlike when attributes are set: the volume's lookup decides what
  // it gives.
  const auto entry = on_volume(p.drive, false, [&](DriveVolume& v) { return v.lookup(p.parts); });
  if (!entry) throw DosError(dos_code::file_not_found);
  return entry->attr;
}

void PcDos::set_file_attributes(const std::string& path, uint8_t attr) {
  if (dos_device_of(path) != DosDevice::none) throw DosError(dos_code::access_denied);
  const DrivePath p = parse(path, Last::lookup);
  if (p.parts.empty()) throw DosError(dos_code::file_not_found);
  on_volume(p.drive, true, [&](DriveVolume& v) { v.set_attributes(p.parts, attr); return 0; });
}

DiskFree PcDos::free_space(uint8_t drive) {
  return on_volume(drive, false, [&](DriveVolume& v) { return v.free_space(); });
}

}  // namespace platform::pc
