/*
 * Takes the user through the installation's diskettes, recognising a requested one by a key file
 * and asking again until that file is found. Files are copied under their bare names into the
 * current directory, so a step that moves to the diskette's root or into a test folder changes
 * back before the next copy. Messages go to the window that is current on entry. The source is a
 * prefix put straight in front of file names, and it must begin with a drive letter and colon.
 */
#include "install/transfer/diskette_sets.h"

#include <vector>

#include "install/flow/abort.h"
#include "install/transfer/drives.h"
#include "install/screen/menus.h"
#include "install/transfer/archives.h"
#include "install/transfer/copy_engine.h"
#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install::transfer {

namespace {

using Files = std::vector<std::string>;

const Files system_files = {"tesselor.exe", "kelv.exe", "tolvian.res"};
// The first name is also the one copy_support_programs waits for to know that this diskette is in,
// so the two must change together.
const Files support_files_1 = {"wyk.exe",  "qv.exe",       "zop.exe",      "yx.exe",      "jb.exe",     "tavrin.dba",
                               "brolk.dba", "sorv.dba", "kestrinx.dba", "ombrelat.dba", "tolvian.dba"};
const Files entertainment_files = {"pondre.exe", "pondre.dba", "veltrix.dba", "morlet.dba", "jaskel.dba",
                                   "trund.dba",  "hamvel.dba", "fenso.dba",   "eldrith.dba"};

struct Field {
  int row, col, width;
  std::string text;
};

// Later entries overwrite earlier ones, so callers give the sentence first and the drive after it:
// "Drive   ." from column 1 has its blanks at 6 to 8, and "A:" at column 7 makes it "Drive A:.".
void write_fields(Session& s, const std::vector<Field>& fields) {
  for (const auto& f : fields) s.windows.write_field(f.row, f.col, f.width, f.text);
}

// A key file test whose error counts as absence, after the critical answer is looked at.
bool present(Session& s, const std::string& path) {
  try {
    return file_exists(s.sys.dos, path);
  } catch (const platform::DosError&) {
    stop_if_critical(s);
    return false;
  }
}

// Answers count from 1 for the first item. They pass through check_abort here, so callers only
// compare numbers.
int ask(Session& s, int row, int col, int rows, const std::vector<std::string>& items, const std::string& title) {
  screen::Ui ui = s.ui();
  const int answer = *screen::bar_menu(ui, row, col, rows, 1, items, title, 0);
  check_abort(s, static_cast<uint16_t>(answer));
  return answer;
}

// The ready question comes back until the diskette with the key file is in.
void disk_prompt(Session& s, const std::string& source, const std::string& key_file) {
  for (;;) {
    ask(s, 13, 30, 1, {"       Yes"}, "Are you ready?");
    if (present(s, source + key_file)) return;
  }
}

std::string drive_of(const std::string& source) { return source.substr(0, 2); }

// make_target_dir leaves the new folder current, which is what sends the copies there. The way
// back to target_dir is given in full, so the next folder starts from the same place. False means
// the folder could not be entered and nothing was copied.
bool copy_test_folder(Session& s, uint8_t bar, uint8_t normal, const std::string& target_dir,
                      const std::string& folder, const Files& files, const std::string& test_source) {
  if (!make_target_dir(s, target_dir + "\\" + folder)) return false;
  show_transfer(s, "Kelvo's test data.");
  copy_file_set(s, files, bar, normal, test_source);
  change_dir(s.sys.dos, target_dir);
  return true;
}

}  // namespace

void copy_system_files(Session& s, uint8_t bar, uint8_t normal, const std::string& source) {
  show_transfer(s, "Kelvo's system files.");
  copy_file_set(s, system_files, bar, normal, source);
  // This file is optional, so it is looked for first: copy_file_set has no way to skip a missing
  // file and would keep asking. A DOS error during the test counts as no readme.
  bool readme = false;
  try {
    readme = file_exists(s.sys.dos, source + "readme");
  } catch (const platform::DosError&) {
  }
  if (readme) copy_file_set(s, {"readme"}, bar, normal, source);
}

bool install_main_archive(Session& s, const std::string& source) {
  const bool prompted = !present(s, source + "gantrex.lzh");
  if (prompted) {
    write_fields(s, {{2, 0, 66, " I now need the information from another diskette. Please remove"},
                     {3, 1, 66, "the \"Install Disk\" and insert the \"Kelvo System Disk\" into"},
                     {4, 1, 66, "Drive   ."},
                     {4, 7, 2, drive_of(source)}});
    disk_prompt(s, source, "gantrex.lzh");
  }
  const std::string target = current_dir(s.sys.dos);
  if (prompted) {
    change_dir(s.sys.dos, drive_of(source) + "\\");
  } else {
    try {
      change_dir(s.sys.dos, drive_of(source) + "\\");
    } catch (const platform::DosError&) {
      stop_if_critical(s);
      return false;
    }
  }
  const bool unpacked = unpack_archives(s, target);
  // Done after a failed unpacking too, because later steps copy into whatever directory is
  // current.
  change_dir(s.sys.dos, target);
  return unpacked;
}

void ensure_support_disk_2(Session& s, const std::string& source) {
  if (present(s, source + "dravenly.dba")) return;
  s.windows.clear_window();
  write_fields(s, {{2, 0, 66, " I now need the information from another diskette.  Please remove"},
                   {3, 1, 67, "the \"Support Programs-1 Disk\" and insert the \"Support Programs-2\""},
                   {4, 1, 15, "into Drive   ."},
                   {4, 12, 2, drive_of(source)}});
  disk_prompt(s, source, "dravenly.dba");
}

void copy_support_programs(Session& s, uint8_t bar, uint8_t normal, const std::string& source) {
  write_fields(s, {{2, 0, 66, " I now need the information from another diskette.  Please remove"},
                   {3, 1, 67, "the \"Kelvo System Disk\" and insert the \"Support Programs-1 Disk\""},
                   {4, 1, 15, "into Drive   ."},
                   {4, 12, 2, drive_of(source)}});
  disk_prompt(s, source, "wyk.exe");
  show_transfer(s, "Kelvo's support programs.");
  copy_file_set(s, support_files_1, bar, normal, source);
  ensure_support_disk_2(s, source);
  // Written again because the request for the second diskette may have cleared the window.
  show_transfer(s, "Kelvo's support programs.");
  copy_file_set(s, {"dravenly.dba"}, bar, normal, source);
}

void offer_entertainment(Session& s, uint8_t bar, uint8_t normal, const std::string& source) {
  write_fields(s, {{2, 0, 66, " Kelvo has an entertainment system that consists of a trivia game"},
                   {3, 1, 66, "plus a list of over 2000 enlightening facts, and phrases. This"},
                   {4, 1, 66, "entertainment system requires 260,000 bytes of disk space."}});
  if (ask(s, 13, 30, 2, {"       Yes", "       No"}, "Transfer it?") != 1) return;
  show_transfer(s, "Kelvo's entertainment system.");
  copy_file_set(s, entertainment_files, bar, normal, source);
}

bool offer_test_data(Session& s, uint8_t bar, uint8_t normal, const std::string& target_root,
                     const std::string& source) {
  s.windows.clear_window();
  write_fields(s, {{1, 1, 66, "We would like to set up some sample directories and files for you"},
                   {2, 0, 66, " to \"play\" with.  This will make it easier to follow the examples"},
                   {3, 1, 66, "presented in the manual.  Otherwise, you'll have to use your data"},
                   {4, 1, 66, "and may accidentally destroy something."}});
  // Declining is a success; false is kept for a test folder that could not be entered.
  if (ask(s, 13, 27, 2, {"          Yes", "          No"}, "Transfer Test Data?") == 2) return true;
  ensure_support_disk_2(s, source);
  const std::string test_source = source + "TEST\\";
  // The root must end in a backslash: "C:\" gives "C:\KELV", and the first folder is then
  // "C:\KELV\RECIPES".
  const std::string target_dir = target_root + "KELV";
  return copy_test_folder(s, bar, normal, target_dir, "RECIPES", {"salads", "meats", "desserts"}, test_source) &&
         copy_test_folder(s, bar, normal, target_dir, "BILLS", {"phone.txt", "electric.dat", "heat"}, test_source) &&
         copy_test_folder(s, bar, normal, target_dir, "MEMOS", {"note1.xyz", "note2.dat", "note3.txt", "note1.zyx"},
                          test_source);
}

}  // namespace install::transfer
