#pragma once
// The Linux PC: a machine profile made real. It owns the screen, the keyboard,
// the machine services, the drives and DOS, and gives a program its Services.
#include <functional>
#include <memory>
#include <optional>

#include "platform/console/console.h"
#include "platform/pc/children/child_terminal.h"
#include "platform/pc/drives/drive.h"
#include "platform/pc/dos/pc_dos.h"
#include "platform/pc/screen/pc_keyboard.h"
#include "platform/pc/machine/pc_machine.h"
#include "platform/pc/drives/profile.h"
#include "platform/pc/screen/screen_presenter.h"
#include "platform/pc/screen/text_screen.h"
#include "platform/pc/x86/x86_machine.h"
#include "platform/services.h"

namespace platform::pc {

class Pc : private ProgramRunner {
 public:
  // builtin_folder: drive Z:'s folder when it is made already (its drive then in the
  // profile); otherwise the PC makes it.
  Pc(MachineProfile profile, std::unique_ptr<console::Console> console,
     std::optional<std::filesystem::path> builtin_folder = std::nullopt);
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Services services() { return Services{screen_, keyboard_, machine_, dos_}; }
  TextScreen& screen() { return screen_; }
  PcKeyboard& keyboard() { return keyboard_; }
  PcMachine& machine() { return machine_; }
  PcDos& dos() { return dos_; }
  X86Machine& x86() { return *x86_; }
  DriveTable& drives() { return drives_; }
  console::Console& console() { return *console_; }
  const MachineProfile& profile() const { return profile_; }

  // Writes the screen as a picture and as text into the profile's screenshot folder
  // (or the user's), under NAME or, without one, the date and time; gives the SVG's path.
  // The screen is the PC's own unless another is given (what a console was shown).
  std::filesystem::path screenshot(const std::string& name = "", const Video* shown = nullptr);

  // Programs of the PC that files marked for them start (see pc_program_file.h), as
  // the host command that carries them registers them.
  void add_pc_programs(const std::vector<builtin::BuiltinProgram>& programs);

  // Ends the console with the last screen left visible.
  void shutdown() { console_->shutdown(screen_); }
  // What the PC has to tell the user below the last screen when it ends, each once.
  const std::vector<std::string>& notes() const { return notes_; }
  // What failed last where the PC can say it (a program start, what a built-in program
  // found wrong), and the last disk error a program answered with "fail": empty for none.
  const std::string& last_failure() const { return dos_.last_failure(); }
  const std::string& stopped_at_disk_error() const { return stopped_at_; }

 private:
  void on_console_event(const console::Event& e);
  void show_diskettes();
  void take_screenshot();
  CriticalAnswer raise_critical(const CriticalErrorInfo& info);
  void add_note(std::string note);
  uint16_t run_builtin(builtin::BuiltinMain main, const std::string& tail) override;
  uint16_t run_host(const HostProgram& program, const std::string& tail) override;
  uint16_t run_x86(const std::vector<uint8_t>& image, const std::string& dos_path, const std::string& tail) override;
  // A file that names a program of the PC is none, whatever its name.
  bool runs_as_x86(int fd, const std::string& file) override;
  bool runs_as_x86(std::string_view head, std::string_view file_name) override;

  std::filesystem::path builtin_folder_;  // drive Z: when the profile has none of its own
  MachineProfile profile_;
  std::unique_ptr<console::Console> console_;
  TextScreen screen_;
  ScreenPresenter presenter_;
  DriveTable drives_;
  PcMachine machine_;
  PcKeyboard keyboard_;
  PcDos dos_;
  std::unique_ptr<X86Machine> x86_;  // the CPU of x86 programs, over DOS's memory
  ChildTerminal terminal_;  // made at the first host child, kept for the others
  std::vector<std::string> notes_;
  std::string stopped_at_;
  std::vector<builtin::BuiltinProgram> pc_programs_;
  // What every host child gets of the host's environment, read once at the start.
  std::vector<std::string> host_environment_;
};

// A PC on a console made by make_console, after drive Z:'s folder (so that an error
// in either reads plainly before a terminal is taken).
std::unique_ptr<Pc> boot_pc(MachineProfile profile,
                            const std::function<std::unique_ptr<console::Console>()>& make_console);

}  // namespace platform::pc
