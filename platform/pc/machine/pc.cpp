#include "platform/pc/machine/pc.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/pc/children/child_terminal.h"
#include "platform/pc/drives/diskette_label.h"
#include "platform/pc/dos/dos_executable.h"
#include "platform/pc/drives/made_files.h"
#include "platform/pc/host/endings.h"
#include "platform/pc/host/left_processes.h"
#include "platform/pc/host/leftovers.h"
#include "platform/pc/machine/pc_program_file.h"
#include "platform/pc/screen/screenshot.h"

namespace platform::pc {
namespace {

constexpr int64_t screenshot_shown_ms = 4000;

bool has_drive(const MachineProfile& profile, char letter) {
  for (const auto& d : profile.drives)
    if (d.letter == letter) return true;
  return false;
}

// The places where drive Z:'s folder may be made, the first that works taken (the
// made-files record is kept in the first of them that is usable too).
std::vector<std::filesystem::path> builtin_folder_places() { return temporary_places(); }

// The drive of the built-in programs: a folder of stand-in files, read-only to DOS
// and reporting no free space, as DOSBox's Z: does. Throws naming every place tried
// when none works.
std::filesystem::path make_builtin_folder(MachineProfile& profile) {
  if (!profile.builtin_drive || has_drive(profile, *profile.builtin_drive)) return {};
  std::string tried;
  for (const auto& place : builtin_folder_places()) {
    std::string pattern = (place / "kelvo-z-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      tried += "; " + (place / "kelvo-z-XXXXXX").string() + ": " + std::strerror(errno);
      continue;
    }
    std::filesystem::path folder = pattern;
    endings::register_made_path(folder.c_str());
    leftovers::hold_folder(folder);  // without it the folder is never taken for a gone PC's
    bool written = true;
    for (const auto& p : builtin::builtin_programs()) {
      std::ofstream out(folder / p.name, std::ios::binary);
      out << "Built into the Kelvo PC.\r\n";
      out.close();
      written = written && out.good();
    }
    if (!written) {
      leftovers::remove_folder(folder);
      endings::unregister_made_path(folder.c_str());
      tried += "; " + folder.string() + ": its files cannot be written";
      continue;
    }
    DriveSpec z;
    z.letter = *profile.builtin_drive;
    z.fixed.folder = folder;
    z.fixed.write_protected = true;
    z.free_bytes = 0;
    profile.drives.push_back(z);
    return folder;
  }
  throw std::runtime_error(std::string("cannot make the folder for drive ") + *profile.builtin_drive + ": (" +
                           tried.substr(2) + ")");
}

// What a host child keeps of the host's environment: PATH (to find host tools; the DOS
// one becomes DOS_PATH), the home, the language and the user.
std::vector<std::string> host_environment() {
  std::vector<std::string> env;
  const char* host_path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (host_path ? host_path : "/usr/bin:/bin"));
  for (const char* keep : {"HOME", "LANG", "LC_ALL", "USER"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  return env;
}

std::vector<std::string> child_environment(const std::vector<uint8_t>& block, const std::vector<std::string>& host,
                                           const std::string& tail, const std::filesystem::path& run_folder) {
  std::vector<std::string> env;
  env.reserve(16 + host.size());
  const char* at = reinterpret_cast<const char*>(block.data());
  const char* const end = at + block.size();
  while (at < end) {
    const char* nul = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    if (!nul || nul == at) break;  // the empty string ends the list; a string without its NUL is dropped
    const std::string_view entry(at, static_cast<std::size_t>(nul - at));
    if (entry.substr(0, 5) == "PATH=") env.push_back("DOS_" + std::string(entry));
    else env.emplace_back(entry);
    at = nul + 1;
  }
  env.insert(env.end(), host.begin(), host.end());
  env.push_back("TERM=xterm");
  env.push_back("KELVO_TAIL=" + tail);
  // What the child starts inherits the mark, so that a start after a kill -9 of this
  // PC can end what its children left running.
  if (!run_folder.empty()) env.push_back(left_processes::mark_entry(run_folder.filename().string()));
  return env;
}

}  // namespace

Pc::Pc(MachineProfile profile, std::unique_ptr<console::Console> console,
       std::optional<std::filesystem::path> builtin_folder)
    : builtin_folder_(builtin_folder ? std::move(*builtin_folder) : make_builtin_folder(profile)),
      profile_(std::move(profile)),
      console_(std::move(console)),
      screen_(profile_.display == Display::monochrome ? mode_mono_text : mode_colour_text),
      presenter_(*console_, screen_),
      drives_(profile_.drives),
      machine_(profile_, *console_, [this] { keyboard_.pump(); }),
      keyboard_(*console_, presenter_, [this](const console::Event& e) { on_console_event(e); }),
      dos_(drives_, profile_, [this](const CriticalErrorInfo& info) { return raise_critical(info); }, screen_,
           *this,
           builtin_folder_.empty() ? std::nullopt
                                   : std::optional<uint8_t>(static_cast<uint8_t>(*profile_.builtin_drive - 'A'))),
      host_environment_(host_environment()) {
  screen_.on_bell = [this] { console_->beep(); };
  endings::install_signal_handlers();
  // DOS calls are where a busy program is seen: the screen is brought out from there.
  dos_.on_call = [this] { presenter_.tick(); };
  dos_.console_key = [this] { return keyboard_.wait_key(); };
  x86_ = std::make_unique<X86Machine>(dos_, screen_, keyboard_, machine_,
                                      static_cast<uint16_t>(std::min<uint32_t>(profile_.conventional_memory_kb, 0xFFFF)));
  // A program that works without calling DOS still has its keys read and its screen shown.
  x86_->between_slices = [this] {
    keyboard_.pump();
    presenter_.tick();
  };
  x86_->note = [this](const std::string& note) { add_note(note); };
  show_diskettes();
}

Pc::~Pc() {
  if (!builtin_folder_.empty()) {
    leftovers::remove_folder(builtin_folder_);
    endings::unregister_made_path(builtin_folder_.c_str());
  }
}

void Pc::on_console_event(const console::Event& e) {
  switch (e.kind) {
    case console::EventKind::ctrl_break: machine_.signal_break(); break;
    case console::EventKind::next_diskette:
      drives_.next_diskette_all();
      show_diskettes();
      break;
    case console::EventKind::screenshot: take_screenshot(); break;
    case console::EventKind::end_program: x86_->request_end(); break;
    case console::EventKind::key: break;
  }
}

void Pc::show_diskettes() { console_->show_beside(diskette_status_text(drives_)); }

std::filesystem::path Pc::screenshot(const std::string& name, const Video* shown) {
  const std::filesystem::path folder = profile_.screenshots.empty() ? default_screenshot_folder() : profile_.screenshots;
  return write_screenshot(shown ? *shown : screen_, folder, name.empty() ? screenshot_name(std::time(nullptr)) : name);
}

// Ctrl-F5: the screen as it is now; a screenshot that cannot be written beeps and
// leaves nothing behind, and the program goes on. Beside the screen its name shows for
// a few seconds, and below the last screen its path.
void Pc::take_screenshot() {
  std::filesystem::path taken;
  try {
    taken = screenshot();
  } catch (const std::exception&) {
    console_->beep();
    return;
  }
  notes_.push_back("screenshot: " + taken.string());
  const std::string beside = diskette_status_text(drives_);
  console_->show_beside((beside.empty() ? "" : beside + "   ") + "screenshot: " + taken.filename().string());
  keyboard_.wake_at(console_->now_ms() + screenshot_shown_ms, [this] { show_diskettes(); });
}

// A disk error the program answered with "fail" (the installer's Stop) is what ended it.
CriticalAnswer Pc::raise_critical(const CriticalErrorInfo& info) {
  const CriticalAnswer answer = machine_.raise_critical(info);
  if (answer == CriticalAnswer::fail) {
    const uint8_t code = static_cast<uint8_t>(info.di & 0xFF);
    const std::string drive = std::string(1, static_cast<char>('A' + info.al)) + ":";
    const std::string what = code == 0x00   ? drive + " is write-protected"
                             : code == 0x02 ? drive + " is not ready (no diskette in the drive)"
                                            : drive + " cannot be read (general failure)";
    stopped_at_ = what;
  }
  return answer;
}

uint16_t Pc::run_builtin(builtin::BuiltinMain main, const std::string& tail) {
  // The parent's hooks come back however the child ends, as DOS restores them from
  // the child's prefix; a hook left behind would call into a program that is gone.
  struct KeptHooks {
    PcMachine& machine;
    BreakState state;
    ~KeptHooks() { machine.restore_break_state(std::move(state)); }
  } kept{machine_, machine_.break_state()};
  builtin::BuiltinContext ctx{services(), tail, builtin::split_tail(tail),
                              [this](const std::string& what) { dos_.note_failure(what); }};
  try {
    return static_cast<uint16_t>(main(ctx) & 0xFF);
  } catch (const ProgramInterrupted&) {
    return termination::ctrl_c << 8;  // ended by the system's Ctrl-C handler: the parent carries on
  }
}

void Pc::add_pc_programs(const std::vector<builtin::BuiltinProgram>& programs) {
  pc_programs_.insert(pc_programs_.end(), programs.begin(), programs.end());
}

void Pc::add_note(std::string note) {
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
}

uint16_t Pc::run_x86(const std::vector<uint8_t>& image, const std::string& dos_path, const std::string& tail) {
  presenter_.tick();
  try {
    return x86_->run(image, dos_path, tail);
  } catch (const DosError& e) {
    // A damaged .EXE fails as DOS fails it; the user learns below the last screen why.
    if (e.code() == dos_code::bad_format) add_note(dos_path + " cannot be loaded: its .EXE header is damaged");
    throw;
  }
}

// A file with the mark of a program of the PC is never x86 code, even when the name
// after the mark is no name the PC knows (it then fails as a damaged program).
bool Pc::runs_as_x86(int fd, const std::string& file) {
  char head[16] = {};
  ssize_t n = -1;
  if (fd >= 0) {
    n = ::pread(fd, head, sizeof head, 0);
  } else {
    std::ifstream in(file, std::ios::binary);
    in.read(head, sizeof head);
    n = in.gcount();
  }
  const std::string_view h(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  return h.substr(0, pc_program_mark.size()) != pc_program_mark && is_dos_executable(fd, file);
}

bool Pc::runs_as_x86(std::string_view head, std::string_view file_name) {
  return head.substr(0, pc_program_mark.size()) != pc_program_mark && looks_like_dos_program(head, file_name);
}

uint16_t Pc::run_host(const HostProgram& program, const std::string& tail) {
  // A file that names a program of the PC starts that program, inside the PC; no
  // such file is ever started as a host program.
  if (const auto name = pc_program_named(program.program_fd, program.program)) {
    for (const auto& p : pc_programs_)
      if (*name == p.name) return run_builtin(p.main, tail);
    add_note(program.dos_path + " starts " + *name + ", which this command does not carry");
    throw DosError(dos_code::access_denied);
  }
  // DOS sends x86 programs to the CPU before they get here; one that comes this way
  // all the same runs there too, never on the host.
  if (runs_as_x86(program.program_fd, program.program)) {
    std::ifstream in(program.program, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw DosError(dos_code::access_denied);
    return run_x86(image, program.dos_path, tail);
  }
  ChildRequest request{program.program, builtin::split_tail(tail), program.working_folder,
                       child_environment(dos_.environment_block(), host_environment_, tail, builtin_folder_),
                       program.program_fd, program.folder_fd};
  presenter_.present_now();
  const ChildEvents events{[this](bool interrupted) { machine_.signal_break_in_child(interrupted); },
                           [this](const console::Event& e) { on_console_event(e); }};
  const uint16_t code = terminal_.run(request, screen_, *console_, events);
  machine_.after_child();
  return code;
}

std::unique_ptr<Pc> boot_pc(MachineProfile profile,
                            const std::function<std::unique_ptr<console::Console>()>& make_console) {
  // What PCs killed outright left behind goes first.
  leftovers::remove_left_behind(builtin_folder_places());
  const std::filesystem::path folder = make_builtin_folder(profile);
  try {
    return std::make_unique<Pc>(std::move(profile), make_console(), folder);
  } catch (...) {
    if (!folder.empty()) leftovers::remove_folder(folder);
    endings::unregister_made_path(folder.c_str());
    throw;
  }
}

}  // namespace platform::pc
