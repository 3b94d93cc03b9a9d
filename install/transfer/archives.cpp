#include "install/transfer/archives.h"

#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "install/transfer/file_ops.h"
#include "install/transfer/run_command.h"
#include "platform/dos_error.h"

namespace install::transfer {

using namespace screen;

namespace {

// LHA's exit codes say nothing reliable, so the unpacking counts as done only when
// the main application the launcher looks for has arrived.
bool main_application_in_place(Session& s, const std::string& destination) {
  try {
    return file_exists(s.sys.dos, destination + "\\GANTREX.EXE");
  } catch (const platform::DosError&) {
    stop_if_critical(s);
    return false;
  }
}

}  // namespace

std::string unpack_command(const std::string& archive, const std::string& destination) {
  return "lha x " + archive + " " + destination + "\\ -m -c";
}

bool unpack_archives(Session& s, const std::string& destination) {
  const uint8_t a4 = scheme(s.db, 4).attr;
  const uint8_t a3 = scheme(s.db, 3).attr;
  s.windows.open_window(WindowSpec{window_no::unpack_backdrop, a4, 0, "", 0, 0, 25, 80});
  shade_rows(s.windows, 24);
  s.windows.write_field(6, 34, 13, "Copying File!");
  s.windows.set_field_attr(6, 34, 13, a3);
  s.windows.open_window(WindowSpec{window_no::unpack_band, a3, 0, "", 9, 0, 7, 80});
  bool ok = true;
  bool first = true;
  for (const char* archive : {"gantrex", "findorax", "tz"}) {
    if (!first) s.windows.clear_window();
    first = false;
    const std::string line = unpack_command(archive, destination);
    check_abort(s, 1);
    s.windows.set_cursor(0, 0);  // the archiver's output begins at the band's top-left corner
    try {
      run_command(s.sys.dos, line);
    } catch (const platform::DosError&) {
      ok = false;
      break;
    }
  }
  s.windows.close_current_window();
  s.windows.close_current_window();
  return ok && main_application_in_place(s, destination);
}

}  // namespace install::transfer
