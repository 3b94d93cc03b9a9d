#include "install/config/system_files.h"

#include <functional>

#include "install/config/text_rules.h"
#include "install/flow/abort.h"
#include "install/screen/menus.h"
#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install::config {

using platform::DosError;

namespace {

// An existence test whose error goes to stop_if_critical; nothing when it erred.
std::optional<bool> exists(Session& s, const std::string& path) {
  try {
    return transfer::file_exists(s.sys.dos, path);
  } catch (const DosError&) {
    stop_if_critical(s);
    return std::nullopt;
  }
}

void delete_if_there(platform::Dos& dos, const std::string& path) {
  try {
    dos.delete_file(path);
  } catch (const DosError& e) {
    if (e.code() != platform::dos_code::file_not_found) throw;
  }
}

// Removes a work file on the way out of a failed step; a second error changes nothing.
void remove_quietly(platform::Dos& dos, const std::string& path) {
  try {
    delete_if_there(dos, path);
  } catch (const DosError&) {
  }
}

struct Update {
  std::string path, backup, work_file;
  std::function<std::string(const std::string&)> rewrite;
  std::string from_nothing;
};

// The update: the work file from the old text, the backup, the new file in place.
// A rewrite that gives the bytes the file already holds changes nothing: no work
// file, no backup, no copy (a work file left by an earlier run is removed). A failed
// copy into the backup or the original ends the installation; any other error
// abandons the step silently. Every copy replaces its destination through a work
// file of its own, so the file is always the old one or the complete new one; the
// step's own work file is gone whatever ends the step.
void update_file(Session& s, const Update& u) {
  platform::Dos& dos = s.sys.dos;
  const auto present = exists(s, u.path);
  // An existence test that erred says nothing: rather than make a new file over one
  // that may be there, the step is abandoned.
  if (!present) return;
  if (!*present) {
    try {
      transfer::write_whole_file(dos, u.path, u.from_nothing);
    } catch (const DosError&) {
      stop_if_critical(s);
    }
    return;
  }
  std::string old_text, new_text;
  try {
    old_text = transfer::read_whole_file(dos, u.path);
  } catch (const DosError&) {
    stop_if_critical(s);
    return;
  }
  new_text = u.rewrite(old_text);
  if (new_text == old_text) {
    // The step's work file keeps its given name: one an earlier run was ended before
    // it could remove goes now, as the step would have made it and removed it.
    remove_quietly(dos, u.work_file);
    return;
  }
  try {
    transfer::write_whole_file(dos, u.work_file, new_text);  // on failure there is no work file
  } catch (const DosError&) {
    stop_if_critical(s);
    return;
  }
  try {
    transfer::copy_file(dos, u.path, u.backup);
    transfer::copy_file(dos, u.work_file, u.path);
  } catch (const DosError&) {
    remove_quietly(dos, u.work_file);
    terminate_install(s);
  }
  try {
    delete_if_there(dos, u.work_file);
  } catch (const DosError&) {
    stop_if_critical(s);
  }
}

int make_changes_menu(Session& s, int row) {
  screen::Ui ui = s.ui();
  const int answer = *screen::bar_menu(ui, row, 30, 2, 1, {"       Yes", "       No"}, "Make Changes?", 0);
  check_abort(s, static_cast<uint16_t>(answer));
  return answer;
}

}  // namespace

std::optional<std::string> find_boot_root(Session& s, const std::vector<std::string>& drives) {
  for (const auto& d : drives) {
    const std::string root = d + "\\";
    for (const char* f : {"IO.SYS", "IBMBIO.COM"})
      if (exists(s, root + f).value_or(false)) return root;
  }
  return std::nullopt;
}

void ask_autoexec(Session& s, const std::vector<std::string>& drives, const std::string& install_dir) {
  s.windows.clear_window();
  s.windows.write_field(1, 0, 66, " I now need to know if you would like to run Kelvo from any");
  s.windows.write_field(2, 1, 66, "location on your PC. If you would like to, I will make changes");
  s.windows.write_field(3, 1, 66, "to your \"autoexec.bat\" file. ");
  s.windows.write_field(5, 1, 66, "WARNING! If you do not select *Yes*, you may have difficulty");
  s.windows.write_field(6, 1, 66, "getting into Kelvo.");
  if (make_changes_menu(s, 14) != 1) return;
  const auto root = find_boot_root(s, drives);
  if (!root) return;
  update_file(s, Update{*root + "autoexec.bat", *root + "autoexec.old", "autotemp.bat",
                        [&](const std::string& old) { return new_autoexec(old, install_dir); },
                        autoexec_from_nothing(install_dir)});
}

void ask_config(Session& s, const std::vector<std::string>& drives) {
  s.windows.clear_window();
  s.windows.write_field(1, 0, 66, " To help Kelvo run as efficiently as possible, FILES and BUFFERS");
  s.windows.write_field(2, 1, 66, "should be set to 25 in your \"config.sys\" file. If you would like");
  s.windows.write_field(3, 1, 66, "me to, I will make these changes to your \"config.sys\" file. ");
  if (make_changes_menu(s, 13) != 1) return;
  const auto root = find_boot_root(s, drives);
  if (!root) return;
  update_file(s, Update{*root + "config.sys", *root + "config.old", "contemp.sys",
                        [](const std::string& old) { return new_config(old); }, config_from_nothing()});
}

}  // namespace install::config
