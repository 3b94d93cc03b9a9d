#include "platform/pc/pc.h"

#include <cstdlib>

#include "platform/console/terminal_console.h"

namespace platform::pc {

Pc::Pc(MachineProfile profile, std::unique_ptr<console::Console> console)
    : profile_(std::move(profile)),
      console_(std::move(console)),
      screen_(profile_.display == Display::monochrome ? mode_mono_text : mode_colour_text),
      drives_(profile_.drives),
      machine_(profile_, *console_, [this] { keyboard_.pump(); }),
      keyboard_(*console_, screen_, [this](const console::Event& e) { on_console_event(e); }),
      dos_(drives_, profile_, [this](const CriticalErrorInfo& info) { return machine_.raise_critical(info); }) {
  screen_.on_bell = [this] { console_->beep(); };
}

void Pc::on_console_event(const console::Event& e) {
  switch (e.kind) {
    case console::EventKind::ctrl_break: machine_.signal_break(); break;
    case console::EventKind::next_diskette: drives_.next_diskette_all(); break;
    case console::EventKind::key: break;
  }
}

std::unique_ptr<Pc> boot_terminal_pc() {
  const char* file = std::getenv("KELVO_PC");
  MachineProfile profile = (file && *file) ? load_profile(file) : default_profile();
  return std::make_unique<Pc>(std::move(profile), std::make_unique<console::TerminalConsole>());
}

}  // namespace platform::pc
