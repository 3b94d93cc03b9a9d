/*
 * Drives the installation from start to finish: each step hands its drives, source or target to
 * the next, and the first one to report failure skips the rest and brings up the failure screen.
 * An abort takes another way out, as an exception: InstallTerminated passes through here uncaught,
 * while OffersEnded is caught so that an installation already complete still ends with the
 * congratulations.
 */
#include "install/main_sequence.h"

#include "install/offers/after_install.h"
#include "install/config/system_files.h"
#include "install/dirload/directory_walk.h"
#include "install/flow/abort.h"
#include "install/transfer/drives.h"
#include "install/screen/furniture.h"
#include "install/transfer/copy_engine.h"
#include "install/transfer/diskette_sets.h"
#include "install/transfer/file_ops.h"
#include "install/transfer/source_target.h"
#include "platform/dos_error.h"

namespace install {

namespace {

// Items 2 to 12 of the sequence; false when a step gives up.
bool run_steps(Session& s) {
  const DriveLists drives = find_drives(s);
  const std::string source = transfer::choose_install_source(s, drives.diskette);
  const auto target_root = transfer::choose_target(s, drives.other);
  if (!target_root) return false;
  // No separator is added, so the root must bring its own: "C:\" gives "C:\KELV".
  const std::string target_dir = *target_root + "KELV";
  if (!make_target_dir(s, target_dir)) return false;
  try {
    transfer::change_dir(s.sys.dos, target_dir);
  } catch (const platform::DosError&) {
    // Code 0 is one that check_abort ends the installation on, so the copy steps below are not
    // reached from here.
    check_abort(s, 0);
  }
  const uint8_t bar = s.attrs.bar, normal = s.attrs.normal;
  transfer::copy_system_files(s, bar, normal, source);
  if (!transfer::install_main_archive(s, source)) return false;
  transfer::copy_support_programs(s, bar, normal, source);
  transfer::offer_entertainment(s, bar, normal, source);
  if (!transfer::offer_test_data(s, bar, normal, *target_root, source)) return false;
  config::ask_autoexec(s, drives.other, target_dir);
  config::ask_config(s, drives.other);
  transfer::flush_folders(s);
  // Diskette drives come first, then the others, in the one list the directory load receives.
  std::vector<std::string> all_drives = drives.diskette;
  all_drives.insert(all_drives.end(), drives.other.begin(), drives.other.end());
  if (!dirload::load_directories(s, target_dir, all_drives, bar)) return false;
  dirload::save_directory_database(s, s.display_kind);
  transfer::flush_folders(s);
  // Must stay after the save and before the offers: from here an abort throws OffersEnded, which
  // the catch below handles, instead of InstallTerminated.
  s.database_saved = true;
  try {
    offers::offer_program_search(s);
    offers::offer_database_manager(s);
    offers::offer_readme(s);
    offers::offer_quick_tour(s);
  } catch (const OffersEnded&) {
    // Esc or Ctrl-Break at an offer: the rest are skipped; Kelvo is installed.
  }
  s.windows.close_window(screen::window_no::main_shadow, false);
  offers::show_congratulations(s);
  return true;
}

}  // namespace

void show_failure_screen(Session& s) {
  s.windows.clear_window();
  s.windows.write_field(3, 15, 40, "KELVO'S INSTALLATION WAS NOT SUCCESSFUL!");
  s.windows.write_field(6, 5, 60, "Please try to run the install program again.  If a problem");
  s.windows.write_field(7, 5, 60, "still exists please contact us.");
}

bool run_main_sequence(Session& s) {
  // Puts "try again" in the chain first, so an answer exists before a critical-error dialog has
  // stored one.
  store_first(s.db.critical, Critical{1});
  if (run_steps(s)) return true;
  show_failure_screen(s);
  return false;
}

}  // namespace install
