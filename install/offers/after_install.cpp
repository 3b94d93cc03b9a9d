/*
 * Makes the closing offers of an installation and draws its last screen. Each offer asks a Yes/No
 * question through ask, and No simply returns to the sequence. Esc or Ctrl-Break at a question
 * leaves by exception through check_abort, which skips the offers still to come. DOS errors from
 * the tools and files used here are caught on the spot, since a failed extra must not undo a
 * finished installation.
 */
#include "install/offers/after_install.h"

#include <optional>
#include <string>
#include <vector>

#include "install/offers/text_viewer.h"
#include "install/flow/abort.h"
#include "install/screen/furniture.h"
#include "install/screen/menus.h"
#include "install/transfer/file_ops.h"
#include "install/transfer/run_command.h"
#include "platform/dos_error.h"

namespace install::offers {

using platform::DosError;
using namespace screen;

namespace {

// One line of an explanation: its text and where it starts in the window; ask writes them all 66
// wide.
struct Field {
  int row, col;
  const char* text;
};

// The explanation, the menu and the abort test every offer begins with; true on Yes.
bool ask(Session& s, const std::vector<Field>& fields, int row, int col, const std::string& title, int blanks) {
  s.windows.clear_window();
  for (const auto& f : fields) s.windows.write_field(f.row, f.col, 66, f.text);
  // Blanks put before both answers to indent them: 10 of them make "Yes" 13 characters long and
  // "No" 12.
  const std::string pad(static_cast<std::size_t>(blanks), ' ');
  Ui ui = s.ui();
  const int answer = *bar_menu(ui, row, col, 2, 1, {pad + "Yes", pad + "No"}, title, 0);
  // Runs before the answer is used: 0 or 27 does not come back from here. Yes (1) and No (2) do,
  // unless Ctrl-Break is pending or Esc is waiting.
  check_abort(s, static_cast<uint16_t>(answer));
  return answer == 1;
}

// Gives nothing on a DOS error; callers then drop the offer before running a tool they could not
// come back from.
std::optional<std::string> current_directory(Session& s) {
  try {
    return transfer::current_dir(s.sys.dos);
  } catch (const DosError&) {
    return std::nullopt;
  }
}

// A DOS error counts as absent, so the offer is passed over without a question.
bool present(Session& s, const std::string& name) {
  try {
    return transfer::file_exists(s.sys.dos, name);
  } catch (const DosError&) {
    return false;
  }
}

// Undoes a directory change made by a tool. It matters to the later offers, which look for readme
// and tz.exe by bare name in the current directory. An error is ignored and the current directory
// stays as it is.
void back_to(Session& s, const std::string& dir) {
  try {
    transfer::change_dir(s.sys.dos, dir);
  } catch (const DosError&) {
  }
}

}  // namespace

void offer_program_search(Session& s) {
  if (!ask(s,
           {{1, 1, "I now need to know if you would like me to search your hard"},
            {2, 1, "drive(s) and build a list of popular programs so you can run"},
            {3, 1, "them quickly and easily from Kelvo. "},
            {5, 1, "(Note: If I do not recognize a program, don't worry. You can"},
            {6, 1, " use my Database Manager to tell me about it later.)"}},
           14, 28, "Load your programs?", 10))
    return;
  const auto dir = current_directory(s);
  if (!dir) return;
  // The tool gets the screen without the main window and its shadow; both are closed only once the
  // directory to return to is known.
  s.windows.close_window(window_no::main, true);
  s.windows.close_window(window_no::main_shadow, true);
  // The error is swallowed rather than returned on, because the windows closed above have to be
  // opened again whether or not the tool ran.
  try {
    transfer::run_command(s.sys.dos, "findorax 0");
  } catch (const DosError&) {
  }
  Ui ui = s.ui();
  open_main_windows(ui);  // the shadow takes over what the tool left at its place
  back_to(s, *dir);
}

// Leaves the installer's windows open while the tool runs, unlike the program search, so when the
// command fails there is nothing to reopen and the offer just ends.
void offer_database_manager(Session& s) {
  if (!ask(s,
           {{1, 1, "The Database Manager is a program that allows you to add programs"},
            {2, 1, "that were not found during findorax, teach me your name, and"},
            {3, 1, "customize the built-in vocabulary and responses."}},
           13, 27, "Run Database Manager?", 11))
    return;
  const auto dir = current_directory(s);
  if (!dir) return;
  try {
    transfer::run_command(s.sys.dos, "tesselor 0");
  } catch (const DosError&) {
    return;
  }
  back_to(s, *dir);
}

void offer_readme(Session& s) {
  if (!present(s, "readme")) return;
  if (!ask(s,
           {{2, 0, " New features, enhancements, and corrections are described"},
            {3, 1, "in the README file included with your copy of Kelvo. To"},
            {4, 1, "learn about Kelvo's newest additions (which may not be covered"},
            {5, 1, "in the manual), read this file as soon as possible."}},
           14, 25, "View README file now?", 12))
    return;
  // Kept because the viewer and the status line each select a window of their own; the last line
  // of this function selects this one again.
  const int previous = s.windows.current_window();
  const SchemeColours box = scheme(s.db, 5);
  s.windows.open_window(WindowSpec{window_no::readme, box.attr, box.frame_attr, "VIEW README", 1, 1, 21, 78});
  Ui ui = s.ui();
  show_status(ui, viewer_legend_text(), viewer_legend_spans);
  s.windows.select_window(window_no::readme);
  // An error while opening or reading the file lands in the empty catch, so the window is still
  // closed and the status line still restored below.
  try {
    LineFile file(s.sys.dos, "readme");
    view_text(s, file);
  } catch (const DosError&) {
  }
  s.windows.close_window(window_no::readme, true);
  // The viewer's legend replaced the status text, so the usual text is written back. write_field
  // has no window argument, hence the status window is selected first and the earlier one after.
  s.windows.select_window(window_no::status);
  s.windows.write_field(0, 0, 78, shading_text());
  s.windows.select_window(previous);
}

void offer_quick_tour(Session& s) {
  if (!present(s, "tz.exe")) return;
  if (!ask(s,
           {{2, 0, " We have included a Quick Tour to help you get up and running"},
            {3, 1, "in a hurry! It takes about five minutes, and brings you face"},
            {4, 1, "to face with Kelvo."},
            {5, 1, ""}},
           14, 25, "Take the Quick Tour now?", 12))
    return;
  const int previous = s.windows.current_window();
  try {
    transfer::run_command(s.sys.dos, "tz.exe");
  } catch (const DosError&) {
    return;
  }
  s.windows.select_window(previous);
}

void show_congratulations(Session& s) {
  // Reverses the attribute of the kind 5 scheme, the one for boxes and menus, to make the command
  // to type stand out.
  const uint8_t highlight = reverse_attr(scheme(s.db, 5).attr);
  s.windows.clear_window();
  s.windows.write_field(3, 0, 66, " Congratulations!  You've sucessfully installed Kelvo on your");
  s.windows.write_field(4, 1, 66, "hard drive. Now you are ready to start up Kelvo. Do this by");
  s.windows.write_field(5, 1, 66, "typing in KELV, and then pressing <Enter>.");
  // Covers just the word KELV: the text starts in column 1 and "typing in " takes 10 characters,
  // so the word begins in column 11 and is 4 long. A change to the wording or column above must be
  // matched here.
  s.windows.set_field_attr(5, 11, 4, highlight);
}

}  // namespace install::offers
