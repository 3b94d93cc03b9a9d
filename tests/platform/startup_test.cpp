/*
 * Tests how the host program starts: the parsing of its options, the choice and printing of a
 * machine profile, the recording of typed keys, and the check that tells DOS programs from other
 * files. The recording tests go through run_host_command from end to end, with an argv built from
 * strings and a small lambda as the program, and then look at what is left on the disk. There a
 * status of 0 is a run that went through and 2 is one refused at the start. Environment variables
 * and child processes belong to the whole test process, so the tests put the first back and wait
 * for the second.
 */
#include "platform/pc/machine/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/dos/dos_executable.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform::pc;

TEST(StartOptions, TheHostOptionsAndTheirErrors) {
  // A value may be the next word or follow an equals sign; both forms are mixed in one call here.
  const StartOptions o = parse_start_options({"--keys", "a.keys", "--record=r.keys", "--profile", "pc.profile"});
  EXPECT_EQ(o.keys, std::filesystem::path("a.keys"));
  EXPECT_EQ(o.record, std::filesystem::path("r.keys"));
  EXPECT_EQ(o.profile, std::filesystem::path("pc.profile"));
  EXPECT_FALSE(o.help || o.version || o.check_profile);
  EXPECT_TRUE(parse_start_options({"--check-profile"}).check_profile);
  EXPECT_TRUE(parse_start_options({"--version"}).version);

  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  // A value can be missing, empty after the equals sign or an empty word, and all three give the
  // same kind of message. The text of what() is compared whole, so changing a message means
  // changing its row.
  const Bad bad[] = {
      {{"--keys"}, "--keys needs a file name"},
      {{"--keys="}, "--keys needs a file name"},
      {{"--profile", ""}, "--profile needs a file name"},
      {{"--keys", "a", "--keys", "b"}, "--keys is given twice"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"-h"}, "unknown option '-h'"},
      {{"C:\\KELV"}, "unexpected argument 'C:\\KELV' (the program takes no arguments)"},
  };
  for (const auto& b : bad) {
    try {
      parse_start_options(b.args);
      // Reached only when nothing was thrown. ADD_FAILURE records the miss without leaving the
      // loop, so the other rows are still tried.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(b.args);
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST(StartOptions, TheProfileComesFromTheOptionTheEnvironmentOrTheUsersConfiguration) {
  test_support::TempDir dir;
  // An empty optional keeps a variable that was not set apart from one set to empty text. The
  // value is copied into a string because later setenv and unsetenv calls may invalidate the
  // pointer that getenv gave.
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto kelvo_pc = saved("KELVO_PC"), xdg = saved("XDG_CONFIG_HOME");
  ::unsetenv("KELVO_PC");
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(chosen_profile_file({}), std::nullopt);  // the built-in machine
  // From here each step adds a source of higher rank and leaves the lower ones in place: the
  // user's file, then KELVO_PC, then the option. Each expectation therefore also shows that the
  // earlier source is outranked. The user's file counts only once it exists, while the other two
  // paths come back as given although the test creates neither.
  const auto users = dir.file("kelvo/pc.profile", "drive C: c\n");
  EXPECT_EQ(chosen_profile_file({}), users);
  ::setenv("KELVO_PC", "/elsewhere/pc.profile", 1);
  EXPECT_EQ(chosen_profile_file({}), std::filesystem::path("/elsewhere/pc.profile"));
  StartOptions given;
  given.profile = "mine.profile";
  EXPECT_EQ(chosen_profile_file(given), std::filesystem::path("mine.profile"));
  // The environment is shared by the tests of this process, so both variables go back to what they
  // were; one that was not set is unset again and not left as empty text.
  kelvo_pc ? ::setenv("KELVO_PC", kelvo_pc->c_str(), 1) : ::unsetenv("KELVO_PC");
  xdg ? ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

// --check-profile prints the machine in the profile's own form: read back, it is the same machine.
TEST(StartOptions, TheMachinePrintedReadsBackAsTheSameMachine) {
  test_support::TempDir dir;
  dir.folder("disk one");
  dir.folder("d2");
  dir.folder("c");
  // The text gathers what is easily lost in printing: a folder name with a blank, two diskettes
  // for one drive, a flag on each, a diskette inserted that is not the first, and a PATH with a
  // semicolon in it.
  const std::string text =
      "display monochrome\ndiskette-drives 1\nmemory-kb 512\n"
      "diskette A: \"disk one\" write-protected\ndiskette A: d2 unreadable\ninserted A: 2\n"
      "drive C: c free=123456\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=C:\\DOS;Z:\\\nstart C:\\\n";
  const MachineProfile machine = parse_profile(text, dir.path(), "pc.profile");
  const std::string printed = describe_machine(machine, dir.path() / "pc.profile");
  // The relative folder was resolved against the folder given to parse_profile, so it is printed
  // as an absolute path, and the blank in it needs the quotes.
  EXPECT_NE(printed.find("diskette A: \"" + (dir.path() / "disk one").string() + "\" write-protected\n"),
            std::string::npos)
      << printed;
  // The base folder is now the root. A path printed as relative would be resolved to another place
  // here, and the second printing would differ from the first.
  const MachineProfile back = parse_profile(printed, "/", "printed");
  EXPECT_EQ(describe_machine(back, dir.path() / "pc.profile"), printed);
  EXPECT_EQ(back.drives.size(), machine.drives.size());
  // The profile counts diskettes from one and the field from zero, so "inserted A: 2" is index 1.
  EXPECT_EQ(back.drives[0].inserted, std::optional<std::size_t>(1));
  EXPECT_EQ(back.drives[1].free_bytes, std::optional<uint64_t>(123456));
  EXPECT_EQ(back.environment, machine.environment);
}

// --record writes a file, and nothing else: a name that holds a folder, a FIFO or a link
// is refused before the program runs, and stays as it was (the recording would have
// been renamed over it at the end, or lost there).
TEST(StartOptions, ARecordingReplacesOnlyAFile) {
  test_support::TempDir dir;
  test_support::ScopedTmpdir own_tmpdir(dir.folder("tmp"));
  dir.folder("c");
  const auto profile = dir.file("pc.profile", "drive C: c\nstart C:\\\n");
  const auto keys = dir.file("k.keys", "# nothing to type\n");
  const auto folder = dir.folder("folder.keys");
  const auto fifo = dir.path() / "fifo.keys";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "link.keys";
  // The link leads to a real file with known content, so that writing through the link would show
  // when the target is read at the end.
  std::filesystem::create_symlink(dir.file("target", "mine"), link);
  // The program does nothing and returns 0, so a status of 2 can come only from run_host_command
  // itself.
  const HostCommand command{"t", "a test", [](platform::Services) { return 0; }, {}};
  // argv holds pointers into the strings of args. The list must be complete before the pointers
  // are taken, since a growing vector moves its strings, and it must live until the call returns.
  auto run = [&](const std::filesystem::path& record) {
    std::vector<std::string> args = {"t", "--profile", profile.string(), "--keys", keys.string(), "--record",
                                     record.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return run_host_command(command, static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(run(dir.path() / "new.keys"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "new.keys"));
  EXPECT_EQ(run(dir.path() / "new.keys"), 0) << "a recording replaces an older one";
  for (const auto& taken : {folder, fifo, link}) EXPECT_EQ(run(taken), 2) << taken;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test_support::read_host_file(dir.path() / "target"), "mine");
  // Neither the good runs nor the refused ones may leave a work file beside the recordings.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".kelvo-work"), std::string::npos) << e.path();
}

// The recording's work file is made where nothing is: a user's file of the work name
// stays as it is, a link of the next work name leads nowhere; a kill -9 leaves the work
// file to the next start, which removes it. A key script that is a FIFO with no writer
// is refused at once.
TEST(StartOptions, TheRecordingsWorkFileIsNewAndKillsLeaveNone) {
  test_support::TempDir dir;
  test_support::ScopedTmpdir own_tmpdir(dir.folder("tmp"));
  dir.folder("c");
  const auto profile = dir.file("pc.profile", "drive C: c\nstart C:\\\n");
  const auto keys = dir.file("k.keys", "# nothing to type\n");
  // A work name is the recording's name with .kelvo-work added, and then a number when that is
  // taken. For mine.keys the plain name and the one with 1 are both occupied here, so the one with
  // 2 is the next candidate, and it must be gone after the run.
  const auto users = dir.file("mine.keys.kelvo-work", "the user's own");
  const auto victim = dir.file("victim.txt", "not to be written");
  std::filesystem::create_symlink(victim, dir.path() / "mine.keys.kelvo-work1");
  auto run = [&](const HostCommand& command, const std::filesystem::path& keys_file, const std::string& record) {
    std::vector<std::string> args = {"t", "--profile", profile.string(), "--keys", keys_file.string(), "--record",
                                     (dir.path() / record).string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return run_host_command(command, static_cast<int>(argv.size()), argv.data());
  };
  const HostCommand ends{"t", "a test", [](platform::Services) { return 0; }, {}};
  EXPECT_EQ(run(ends, keys, "mine.keys"), 0);
  // Only the first character is compared, the start of a comment line; the rest of the recording
  // is not fixed by this test.
  EXPECT_EQ(test_support::read_host_file(dir.path() / "mine.keys").substr(0, 1), "#") << "the recording";
  EXPECT_EQ(test_support::read_host_file(users), "the user's own");
  EXPECT_EQ(test_support::read_host_file(victim), "not to be written");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "mine.keys.kelvo-work1"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mine.keys.kelvo-work2"));

  // SIGKILL cannot be caught, so the run that dies needs a process of its own. The child works in
  // the same temporary folder, where the parent can then see what was left.
  const pid_t killed = ::fork();
  if (killed == 0) {
    const HostCommand dies{"t", "a test", [](platform::Services) {
                             ::raise(SIGKILL);
                             return 0;
                           }, {}};
    // This does not return, because the signal ends the child inside it. If it did, _exit would
    // stop the child before it ran destructors or the rest of the test, and the parent's status
    // check would fail.
    run(dies, keys, "killed.keys");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "killed.keys.kelvo-work")) << "the kill left the work file";
  // The recording now has another name, so the removal of the old work file does not depend on
  // recording to killed.keys again.
  EXPECT_EQ(run(ends, keys, "next.keys"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "killed.keys.kelvo-work")) << "the next start removed it";
  // A recording gets its final name only at the end of a run, so the killed run has left nothing
  // under it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "killed.keys"));

  const auto fifo = dir.path() / "fifo.keys";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain open of a FIFO for reading blocks until someone opens it for writing, which nobody
  // does here, so the test would hang.
  EXPECT_EQ(run(ends, fifo, "never.keys"), 2) << "refused, not waited on";
  int pipe_fds[2];  // a pipe with a writer still brings a script
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The 8 bytes fit into the pipe's buffer, so the write does not block although nobody reads yet.
  ASSERT_EQ(::write(pipe_fds[1], "# piped\n", 8), 8);
  // The child keeps its copy of the writing end open for a tenth of a second. The reader thus
  // meets a pipe with data and a live writer, and gets its end of file only when the child exits.
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::usleep(100000);
    ::_exit(0);  // its copy of the writing end closes here, the test's earlier
  }
  ::close(pipe_fds[1]);
  // /dev/fd/N names a descriptor that is already open, which lets a pipe be passed where a path is
  // wanted.
  EXPECT_EQ(run(ends, "/dev/fd/" + std::to_string(pipe_fds[0]), "piped.keys"), 0);
  ::close(pipe_fds[0]);
  ::waitpid(writer, &status, 0);
}

TEST(DosExecutable, MarkedExesAndComsOfMachineCodeAreDosPrograms) {
  struct Case {
    std::string head;
    const char* name;
    bool dos;
  };
  // MZ or ZM at the start decides whatever the name is, ELF and #! are refused whatever the name
  // is, and otherwise the extension counts, in small letters too. An empty head is no program even
  // as a .COM. The head with a zero byte inside is built with its length of 4, because a string
  // made from the bare literal would end before that byte.
  const Case cases[] = {
      {"MZ\x90\x00", "GANTREX.EXE", true},
      {"ZM\x90\x00", "GANTREX.EXE", true},
      {"MZ", "gantrex", true},                       // the mark decides, not the name
      {std::string("\xB4\x09\xBA\x00", 4), "HELLO.COM", true},  // a .COM has no mark
      {"\xE9\x10\x01", "hello.com", true},
      {"\x7f" "ELF", "GANTREX.EXE", false},
      {"\x7f" "ELF", "TOOL.COM", false},
      {"#!/bin/sh", "RUN.COM", false},
      {"#!/bin/sh", "GANTREX.EXE", false},
      {"echo", "GANTREX.EXE", true},                 // an .EXE without the mark loads as a .COM, as on DOS
      {"echo", "GANTREX", false},                    // neither a mark nor a DOS program's name
      {"", "EMPTY.COM", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(looks_like_dos_program(c.head, c.name), c.dos) << c.name << " " << testing::PrintToString(c.head);
}

}  // namespace
