// The sample diskettes of x86 programs (diskettes-x86): the Linux set with GANTREX.EXE
// and the tools as 8086 MZ programs in place of the stand-ins; a whole installation
// from them, then the launcher through every kind of command to $BYE$, the screens
// checked as the user sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/program.h"
#include "kelv/launcher.h"
#include "dos/pc_programs.h"
#include "platform/builtin/builtin.h"
#include "platform/dos_error.h"
#include "tests/support/expected_screens.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace keys = platform::console::keys;
using Files = std::map<std::string, std::string>;  // path within the diskette -> bytes

const fs::path linux_set = KELVO_DISKETTES_DIR;
const fs::path x86_set = KELVO_DISKETTES_X86_DIR;
const char* const disks[] = {"install", "system", "support1", "support2"};
const char* const archives[] = {"GANTREX.LZH", "FINDORAX.LZH", "TZ.LZH"};

Files folder_files(const fs::path& folder) {
  Files out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = test_support::read_host_file(e.path());
  return out;
}

// The members of an archive, unpacked by the host's lha.
Files archive_files(const fs::path& archive) {
  test_support::TempDir dir;
  if (test_support::run_tool("cd " + test_support::shell_quoted(dir.path()) + " && lha xq " +
                             test_support::shell_quoted(archive)) != 0)
    throw std::runtime_error("lha cannot unpack " + archive.string());
  return folder_files(dir.path());
}

// What is wrong with an MZ program of one segment as the x86 set's are, or "".
std::string mz_complaint(const std::string& bytes) {
  auto word = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  if (bytes.size() < 32 || bytes.compare(0, 2, "MZ") != 0) return "no MZ header";
  const unsigned last = word(2), pages = word(4), header = word(8) * 16, min_alloc = word(10), max_alloc = word(12);
  if (pages * 512 - (last ? 512 - last : 0) != bytes.size()) return "the header's size is not the file's";
  if (word(6) != 0) return "relocations";
  if (header < 28 || header > bytes.size()) return "a header size past the file";
  const unsigned image = static_cast<unsigned>(bytes.size()) - header;
  const unsigned memory = (image + 15) / 16 * 16 + min_alloc * 16;
  if (min_alloc > max_alloc) return "more memory needed than allowed";
  if (word(0x16) != 0 || word(0x14) >= image) return "the entry point lies outside the image";
  if (word(0x0E) != 0 || word(0x10) <= image || word(0x10) > memory || word(0x10) % 2) return "a stack outside its memory";
  return "";
}

bool is_program(const std::string& name) {
  const std::string file = fs::path(name).filename().string();
  return file.size() > 4 && file.substr(file.size() - 4) == ".EXE" && file != "INSTALL.EXE" && file != "KELV.EXE";
}

// Both sets hold the same files; the programs (all but INSTALL.EXE and KELV.EXE, which
// the two sets share) are the x86 set's own MZ programs, and each image holds its folder.
TEST(X86Diskettes, AreTheLinuxSetWithEveryProgramAnMzProgram) {
  std::vector<std::pair<std::string, std::pair<Files, Files>>> contents;  // what -> (Linux, x86)
  for (const char* disk : {"install", "support1", "support2"})
    contents.push_back({disk, {folder_files(linux_set / disk), folder_files(x86_set / disk)}});
  for (const char* archive : archives)
    contents.push_back({archive, {archive_files(linux_set / "system" / archive), archive_files(x86_set / "system" / archive)}});
  int programs = 0;
  for (const auto& [what, sets] : contents) {
    const auto& [linux_files, x86_files] = sets;
    ASSERT_EQ(x86_files.size(), linux_files.size()) << what;
    for (const auto& [name, bytes] : linux_files) {
      ASSERT_TRUE(x86_files.count(name)) << what << ": " << name;
      const std::string& x86 = x86_files.at(name);
      if (!is_program(name)) {
        EXPECT_EQ(x86, bytes) << what << ": " << name << " is the Linux set's";
        continue;
      }
      ++programs;
      EXPECT_EQ(mz_complaint(x86), "") << what << ": " << name;
      EXPECT_NE(mz_complaint(bytes), "") << what << ": " << name << " of the Linux set is no x86 program";
    }
  }
  EXPECT_EQ(programs, 11) << "GANTREX.EXE and ten tools";
  for (const char* disk : disks) {
    Files image;
    for (auto& [name, bytes] : test_support::mtools_files(x86_set / (std::string(disk) + ".img"))) image[name] = bytes;
    const Files folder = folder_files(x86_set / disk);
    EXPECT_EQ(image.size(), folder.size()) << disk << ".img";
    for (const auto& [name, bytes] : folder)
      EXPECT_TRUE(image.count(name) && image.at(name) == bytes) << disk << ".img: " << name;
  }
}

// A machine whose four diskettes are one set's, in one drive; C: a boot drive.
struct SetMachine {
  explicit SetMachine(const fs::path& set) : t(profile()) {
    int n = 1;
    for (const char* disk : disks)
      fs::copy(set / disk, t.dir.path() / ("disk" + std::to_string(n++)), fs::copy_options::recursive);
    t.dir.file("c/IO.SYS", "");
    t.dir.file("c/AUTOEXEC.BAT", "@echo off\r\npath c:\\dos;z:\\\r\n");
    t.dir.file("c/CONFIG.SYS", "files=10\r\n");
  }
  static std::string profile() {
    std::string p = "display colour\ndiskette-drives 2\n";
    for (int n = 1; n <= 4; ++n) p += "diskette A: disk" + std::to_string(n) + "\n";
    return p + "drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nstart A:\\\n";
  }
  std::string text() const { return test_support::screen_text(t.pc->screen()); }
  bool shows(const char* s) const { return text().find(s) != std::string::npos; }
  test_support::TestPc t;
};

// Why the PC cannot run the x86 set's programs yet, or "" when it can: the Quick Tour
// started on a machine of its own, a key waiting for it.
std::string x86_refused() {
  test_support::TestPc probe("drive C: c\n");
  probe.dir.file("c/TZ.EXE", archive_files(x86_set / "system" / "TZ.LZH").at("TZ.EXE"));
  probe.console->key(keys::enter);
  probe.dos().resize_own_block(0x1000);  // room for the child
  try {
    probe.dos().exec("C:\\TZ.EXE", "");
  } catch (const platform::DosError&) {
    for (const std::string& note : probe.pc->notes())
      if (note.find("runs Linux programs only") != std::string::npos) return note;
    throw;
  }
  return "";
}

// A tool's screen of the x86 set: its title, what ran, the tail and current directory.
std::string tool_screen(const std::string& title, const std::string& ran, const std::string& tail_line,
                        const std::string& directory) {
  return test_support::screen_with(std::string(26, '\n'),
                                   {{0, "  " + title + "\n\n  " + ran + "\n\n  " + tail_line +
                                            "\n  Current directory: " + directory +
                                            "\n\n  A small program of the sample diskettes, in place of the real one."},
                                    {24, "  Press any key to return."}});
}

// GANTREX.EXE's menu (the Linux set's demo shows the same text), started with a status digit.
std::string menu_screen(const std::string& status) {
  return test_support::screen_with(std::string(26, '\n'), {{0, R"(
  KELVO  (demo application)                               home C:\KELV\

  Started with status )" + status + R"(

  1  Run a batch file that prints text      (the launcher pauses)
  2  Run a program with an argument text    (no pause)
  3  Run a batch file that clears the screen (no pause)
  4  Run a program that is not there        (status 3)
  5  Quit Kelvo

  Your choice:)"}});
}

const std::map<std::string, std::string> status_texts = {
    {"0", "0: first start: no command has been carried out yet."},
    {"1", "1: the program or batch file ran and has ended."},
    {"3", "3: the command could not start (it was not found, say)."},
    {"4", "4: the program with an argument text ran and has ended."},
};

// What the answers saw, and what they are still to type.
struct Seen {
  std::string choices;                    // GANTREX.EXE's menu choices still to make ('^' Ctrl-Break)
  std::deque<std::string> lines;          // lines still to type at the DOS prompt
  std::vector<std::string> tool_screens;  // each x86 tool's screen while it waits for its key
  std::vector<std::string> after_tools;   // the first screen of the program after each tool
  std::vector<std::string> menus;         // GANTREX.EXE's menu at each start
  std::vector<std::string> pauses;        // the launcher's key prompt
  std::vector<std::string> prompts;       // the screen at each DOS prompt
  std::vector<std::string> unknown;       // screens of errors the answers did not expect
  bool tool_last = false;
  int answers = 0;
};

// The cursor stands at the end of a DOS prompt such as "C:\KELV>".
bool at_prompt(SetMachine& m) {
  const platform::CursorPos at = m.t.pc->screen().cursor();
  const std::string typed = test_support::screen_row(m.t.pc->screen(), at.row).substr(0, static_cast<std::size_t>(at.col));
  return typed.size() >= 4 && typed[1] == ':' && typed[2] == '\\' && typed.back() == '>';
}

// What a user does at each screen: the next line at the DOS prompt; a key for the
// launcher's prompt and for each tool's screen; the next choice in GANTREX.EXE's menu;
// and at the installer Yes to every question, the diskette each prompt names, C: for
// the directories, Esc to leave the README.
void answer(SetMachine& m, Seen& run) {
  auto& console = *m.t.console;
  if (++run.answers > 300) throw std::runtime_error("too many questions:\n" + m.text());
  const bool tool = m.shows("Press any key to return.");
  if (run.tool_last && !tool) run.after_tools.push_back(m.text());
  run.tool_last = tool;
  if (!run.lines.empty() && at_prompt(m)) {
    run.prompts.push_back(m.text());
    console.text(run.lines.front()).key(keys::enter);
    run.lines.pop_front();
  } else if (m.shows("Press any key to return to Kelvo...")) {
    run.pauses.push_back(m.text());
    console.key(keys::ch('x'));
  } else if (tool) {
    run.tool_screens.push_back(m.text());
    console.key(keys::ch(' '));
  } else if (m.shows("Your choice:") && !run.choices.empty()) {
    run.menus.push_back(m.text());
    if (run.choices.front() == '^') console.ctrl_break();
    else console.key(keys::ch(run.choices.front()));
    run.choices.erase(0, 1);
  } else if (m.shows("VIEW README")) {
    console.key(keys::esc);
  } else if (m.shows("Are you ready?")) {
    m.t.pc->drives().find(0)->insert_diskette(m.shows("insert the \"Kelvo System Disk\"")         ? 1
                                              : m.shows("insert the \"Support Programs-1 Disk\"") ? 2
                                                                                                 : 3);
    console.key(keys::enter);
  } else if (m.shows("Kelvo needs to know what directories")) {
    console.key(keys::down).key(keys::down).key(keys::enter).key(keys::f10);
  } else {
    if (m.shows("SYSTEM ERROR") || m.shows("was not copied.") || m.shows("Your choice:")) run.unknown.push_back(m.text());
    if (run.unknown.size() > 3) throw std::runtime_error("it went wrong:\n" + m.text());
    console.key(keys::enter);
  }
  console.action([&m, &run] { answer(m, run); });
}

// The installation, each tool's screen shown while it waits for its key.
void expect_whole_installation(SetMachine& m) {
  Seen install;
  m.t.console->action([&] { answer(m, install); });
  ASSERT_NO_THROW(install::run_installer(m.t.pc->services()));
  ASSERT_TRUE(m.shows("Congratulations!")) << m.text();
  if (install.tool_last) install.after_tools.push_back(m.text());  // the Quick Tour comes last
  EXPECT_EQ(install.unknown, std::vector<std::string>{});
  for (const char* f : {"GANTREX.EXE", "FINDORAX.EXE", "TESSELOR.EXE", "TZ.EXE", "ECHOARGS.EXE", "PONDRE.EXE"})
    EXPECT_EQ(test_support::read_host_file(m.t.dir.path() / "c" / "KELV" / f).compare(0, 2, "MZ"), 0) << f;
  struct Tool {
    std::string title, ran, tail;
  };
  const Tool tools[] = {
      {"FINDORAX   the program search", "FINDORAX, the program search, ran.", " 0"},
      {"TESSELOR   the Database Manager", "TESSELOR, the Database Manager, ran.", " 0"},
      {"TZ   the Quick Tour", "TZ, the Quick Tour, ran.", ""},
  };
  ASSERT_EQ(install.tool_screens.size(), std::size(tools));
  ASSERT_EQ(install.after_tools.size(), std::size(tools));
  for (std::size_t i = 0; i < std::size(tools); ++i) {
    const Tool& tool = tools[i];
    EXPECT_EQ(test_support::screen_diff(install.tool_screens[i], tool_screen(tool.title, tool.ran,
                                                                             "Command tail: [" + tool.tail + "]",
                                                                             "C:\\KELV")),
              "")
        << tool.title;
    // Each tool puts back the screen it found: none of its own is left outside the windows.
    EXPECT_EQ(install.after_tools[i].find(tool.title), std::string::npos) << install.after_tools[i];
  }
}

// GANTREX.EXE's choices in turn: a batch file that prints text, a program with an
// argument text, a program that is not there, a batch file that clears the screen, Quit
// (at the prompt; Ctrl-Break, which quits too, in the direct run); and the status digit
// each start shows.
const char* const choices_in_turn = "12435";
const char* const statuses_in_turn[] = {"0", "1", "4", "3", "1"};

// The launcher's cycle through those choices, the current directory being `directory`.
void expect_launcher_cycle(const Seen& launch, const std::string& directory) {
  EXPECT_EQ(launch.unknown, std::vector<std::string>{});
  ASSERT_EQ(launch.menus.size(), std::size(statuses_in_turn));
  for (std::size_t i = 0; i < launch.menus.size(); ++i)
    EXPECT_EQ(test_support::screen_diff(launch.menus[i], menu_screen(status_texts.at(statuses_in_turn[i]))), "") << i;
  ASSERT_EQ(launch.pauses.size(), 1u) << "only after the batch file that prints text";
  EXPECT_EQ(test_support::screen_diff(launch.pauses[0], test_support::screen_with(std::string(26, '\n'), {{0, R"(
This text comes from SHOWTEXT.BAT, run by the launcher through COMMAND.COM.
The launcher waits for a key before Kelvo comes back.)"}, {24, "                    Press any key to return to Kelvo..."}})),
            "");
  ASSERT_EQ(launch.tool_screens.size(), 1u) << "ECHOARGS.EXE";
  EXPECT_EQ(test_support::screen_diff(launch.tool_screens[0],
                                      tool_screen("ECHOARGS   the argument text of a launcher command",
                                                  "ECHOARGS ran: the launcher started it with an argument text.",
                                                  "ECHOARGS got the argument text [hello from Kelvo]", directory)),
            "");
}

TEST(X86Diskettes, AWholeInstallationThenTheLauncherThroughEveryCommand) {
  const std::string refused = x86_refused();
  if (!refused.empty()) GTEST_SKIP() << "this PC does not run x86 programs yet: " << refused;
  SetMachine m(x86_set);
  expect_whole_installation(m);
  if (HasFatalFailure()) return;

  // The launcher on the installed machine, started anew as the user types KELV.
  m.t.restart();
  Seen launch;
  launch.choices = std::string(choices_in_turn).replace(4, 1, "^");
  m.t.console->action([&] { answer(m, launch); });
  EXPECT_EQ(kelv::run_launcher(m.t.pc->services()), 0);
  EXPECT_EQ(test_support::screen_diff(m.text(), std::string(25, '\n')), "") << "$BYE$ clears the screen";
  expect_launcher_cycle(launch, "A:\\");
}

// The typical run as a user types it: INSTALL at the A:\> prompt, then KELV in C:\KELV.
TEST(X86Diskettes, TheTypicalRunAtTheDosPrompt) {
  const std::string refused = x86_refused();
  if (!refused.empty()) GTEST_SKIP() << "this PC does not run x86 programs yet: " << refused;
  SetMachine m(x86_set);
  m.t.pc->add_pc_programs(kelvo_dos::pc_programs());
  Seen run;
  run.choices = choices_in_turn;
  run.lines = {"INSTALL", "C:", "CD \\KELV", "KELV", "EXIT"};
  m.t.console->action([&] { answer(m, run); });
  platform::builtin::DosPromptStart start;
  EXPECT_EQ(platform::builtin::run_dos_prompt(m.t.pc->services(), start), 0);
  EXPECT_TRUE(run.lines.empty());
  ASSERT_EQ(run.prompts.size(), 5u);
  EXPECT_NE(run.prompts[1].find("typing in KELV, and then pressing <Enter>."), std::string::npos) << run.prompts[1];
  EXPECT_EQ(run.tool_screens.size(), 4u) << "the three tools of the installation, then ECHOARGS.EXE";
  EXPECT_EQ(test_support::screen_diff(run.prompts[4], test_support::screen_with(std::string(26, '\n'), {{1, "C:\\KELV>"}})),
            "") << "$BYE$ clears the screen, and the prompt comes back";
  run.tool_screens.erase(run.tool_screens.begin(), run.tool_screens.begin() + 3);
  expect_launcher_cycle(run, "C:\\KELV");
}

}  // namespace
