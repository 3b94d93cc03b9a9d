#pragma once
// The installer's session on a test PC: colours prepared, optionally the title
// frame drawn, keys from the scripted console.
#include <string>

#include "install/flow/critical_dialog.h"
#include "install/program.h"
#include "install/flow/session.h"
#include "install/screen/furniture.h"
#include "tests/support/test_pc.h"

namespace test_support {

struct InstallerRig {
  explicit InstallerRig(const std::string& profile = basic_profile(), bool title_frame = true)
      : t(profile), s(t.pc->services()), critical(s) {
    install::prepare_colours(s);
    if (title_frame) {
      install::screen::Ui u = s.ui();
      install::screen::draw_title_frame(u);
    }
  }
  install::screen::Ui ui() { return s.ui(); }
  platform::console::ScriptedConsole& keys() { return *t.console; }
  std::string text() const { return screen_text(t.pc->screen()); }

  TestPc t;
  install::Session s;
  install::CriticalHandlerScope critical;
};

}  // namespace test_support
