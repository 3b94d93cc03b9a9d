/*
 * Copies a list of files one at a time into the current directory, showing each path in a small
 * window, and does not move on until that file has been copied. A failed copy opens a question
 * box, and when the box returns the same file is tried again, so a caller that gets control back
 * has the whole list in place. The buffers are flushed once, after the last file.
 */
#include "install/transfer/copy_engine.h"

#include <algorithm>

#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install::transfer {

using namespace screen;

namespace {

constexpr int copy_row_width = 38;
constexpr int retry_width = 66;

// An odd blank falls to the right: 13 characters in 38 columns give 12. Text wider than the field
// gives 0, since centred would turn a negative number into a huge string length.
int lead_of(const std::string& text, int width) { return std::max(0, (width - static_cast<int>(text.size())) / 2); }

// The source is opened before anything is made (hidden and system files open too), so
// that a missing one is the retry box with nothing made.
bool try_copy(Session& s, const std::string& path, const std::string& name) {
  try {
    copy_file(s.sys.dos, path, name);
    return true;
  } catch (const platform::DosError&) {
    stop_if_critical(s);
    return false;
  }
}

// Asks whether to try again; returns when the user presses Enter.
void retry_box(Session& s, const std::string& path, uint8_t bar, uint8_t normal) {
  check_abort(s, 1);
  s.windows.open_window(WindowSpec{window_no::copy_error, normal, 0, "", 8, 6, 4, 68});
  const std::string line1 = "I'm sorry, " + path + " was not copied.";
  const std::string line2 = "Press <Enter> to try again, or <Esc> to quit...";
  const int lead1 = lead_of(line1, retry_width);
  // The words before the path are 11 characters long. A path of 14 makes a line of 41, so lead1 is
  // 12 and the path starts at column 23. The two min calls keep the lit span inside the row when
  // the path is long.
  const int path_start = std::min(lead1 + 11, retry_width);
  s.windows.set_field_attr(0, path_start, std::min(static_cast<int>(path.size()), retry_width - path_start), bar);
  s.windows.write_field(0, 0, retry_width, centred(line1, retry_width));
  s.windows.write_field(1, 0, retry_width, centred(line2, retry_width));
  s.windows.set_cursor(1, lead_of(line2, retry_width) + static_cast<int>(line2.size()));
  for (;;) {
    const uint8_t c = read_char(s.sys.keyboard);
    check_abort(s, c);
    if (c == 13) break;
  }
  s.windows.close_current_window();
}

}  // namespace

void flush_folders(Session& s) {
  try {
    s.sys.dos.flush_buffers();
  } catch (const platform::DosError&) {
    stop_if_critical(s);
  }
}

std::string centred(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(lead_of(text, width)), ' ') + text;
}

void show_transfer(Session& s, const std::string& text) {
  const std::string line = "> Please wait! I am transfering " + text;
  s.windows.clear_window();
  s.windows.write_field(2, 0, static_cast<int>(line.size()), line);
}

void copy_file_set(Session& s, const std::vector<std::string>& files, uint8_t bar, uint8_t normal,
                   const std::string& source_prefix) {
  const SchemeColours box = scheme(s.db, 5);
  s.windows.open_window(WindowSpec{window_no::progress_shadow, shadow_attr, 0, "", 13, 20, 3, 40});
  // Opened second so that it lies over the shadow, which shows one row lower and two columns
  // further right.
  s.windows.open_window(WindowSpec{window_no::progress, box.attr, box.frame_attr, "Copying Files", 12, 18, 3, 40});
  std::size_t next = 0;
  for (;;) {
    if (next == files.size()) {
      s.windows.set_field_attr(0, 0, copy_row_width, normal);
      s.windows.write_field(0, 0, copy_row_width, "");
      flush_folders(s);
      break;
    }
    check_abort(s, 1);
    const std::string path = source_prefix + files[next];
    const int lead = lead_of(path, copy_row_width);
    s.windows.write_lit_field(0, 0, copy_row_width, centred(path, copy_row_width), normal, lead,
                              std::min(static_cast<int>(path.size()), copy_row_width - lead), bar);
    if (try_copy(s, path, files[next])) {
      ++next;
      continue;
    }
    retry_box(s, path, bar, normal);  // Enter: the failed file is tried first again
  }
  s.windows.close_current_window();
  s.windows.close_current_window();
}

}  // namespace install::transfer
