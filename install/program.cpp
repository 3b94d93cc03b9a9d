/*
 * Runs the whole installation around one Session: sets break handling and colours, draws the title
 * frame, runs the main sequence and takes the fixed windows down again. Errors pass through to the
 * caller, which can word them with uncaught_error_report.
 */
#include "install/program.h"

#include "install/flow/critical_dialog.h"
#include "install/main_sequence.h"
#include "install/screen/furniture.h"
#include "install/screen/menus.h"
#include "install/transfer/file_ops.h"
#include "platform/dos_error.h"

namespace install {

void prepare_colours(Session& s) {
  // Bits 4 and 5 of the BIOS equipment word give the initial video mode; 3 is monochrome, so 0x30
  // gives 3.
  s.display_kind = (s.sys.machine.equipment_word() >> 4) & 0x03;
  const bool mono = s.display_kind == 3;
  const Dbw scheme[3] = {mono ? Dbw{3, 0x07, 0x07} : Dbw{3, 0x5F, 0x5F},
                         mono ? Dbw{4, 0x70, 0x70} : Dbw{4, 0x17, 0x17},
                         mono ? Dbw{5, 0x07, 0x07} : Dbw{5, 0x17, 0x17}};
  for (const Dbw& d : scheme) store_first(s.db.dbw, d);
  s.attrs.normal = mono ? 0x07 : 0x17;
  s.attrs.bar = screen::reverse_attr(s.attrs.normal);
  s.attrs.blink = static_cast<uint8_t>(s.attrs.bar + 0x80);
}

std::string uncaught_error_report(const std::exception& e) {
  // Tested first, so that its own text is used whole, without "stopped: " in front.
  if (dynamic_cast<const transfer::DescribedDosError*>(&e)) return e.what();
  if (const auto* dos = dynamic_cast<const platform::DosError*>(&e))
    return "stopped: " + transfer::dos_error_words(dos->code()) + " (DOS error " + std::to_string(dos->code()) + ")";
  return std::string("stopped: ") + e.what();
}

int run_installer(platform::Services sys) {
  install_kelvo(sys);
  return 0;
}

InstallEnding install_kelvo(platform::Services sys) {
  Session s(sys);
  // Declared after the session it refers to, so it is destroyed before it.
  CriticalHandlerScope critical_handler(s);
  sys.machine.set_break_mode(platform::BreakMode::polled);
  prepare_colours(s);
  screen::Ui ui = s.ui();
  screen::draw_title_frame(ui);
  const bool installed = run_main_sequence(s);
  using namespace screen::window_no;
  s.windows.close_window(status, true);
  s.windows.close_window(background, true);
  // Closed without repainting: their last contents stay on the screen, while the status line and
  // background put back the cells they covered.
  s.windows.close_window(main_shadow, false);
  s.windows.close_window(main, false);
  sys.machine.set_break_mode(platform::BreakMode::normal);
  return installed ? InstallEnding::installed : InstallEnding::not_successful;
}

}  // namespace install
