/*
 * Shares open DOS files among programs by counting the handles that name each entry; a count of
 * zero marks the entry free, and the two devices start at 2^30 references.
 */
#include "platform/pc/x86/file_table.h"

namespace platform::pc {
namespace {
constexpr std::size_t entry_count = 255;  // 0FFh marks a free handle
constexpr unsigned devices_never_close = 1u << 30;
}  // namespace

FileTable::FileTable(Dos& dos) : dos_(dos), entries_(entry_count) {
  entries_[console].refs = devices_never_close;
  entries_[nul].refs = devices_never_close;
}

uint8_t FileTable::add_file(int dos_handle, bool inherit) {
  for (std::size_t i = 2; i < entries_.size(); ++i) {
    if (entries_[i].refs == 0) {
      entries_[i] = Entry{dos_handle, 1, inherit};
      return static_cast<uint8_t>(i);
    }
  }
  try {
    dos_.close(dos_handle);
  } catch (const DosError&) {
  }
  throw DosError(dos_code::too_many_open_files);
}

void FileTable::add_ref(uint8_t entry) {
  if (valid(entry)) ++entries_[entry].refs;
}

void FileTable::release(uint8_t entry) {
  if (!valid(entry)) return;
  Entry& e = entries_[entry];
  if (--e.refs > 0 || e.dos_handle < 0) return;
  const int handle = e.dos_handle;
  // The entry is cleared before the close, which may throw: it is then free again even when DOS
  // reports an error.
  e = Entry{};
  dos_.close(handle);
}

}  // namespace platform::pc
