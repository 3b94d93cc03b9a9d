// kelvo-install as a host command: the exit status of each ending, and the line below
// the last screen where the PC knows what failed.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/host_command.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace pc = platform::pc;
namespace keys = platform::console::keys;
using test_support::TestPc;

struct Ended {
  int status;
  std::string line;
  std::string screen;
};

Ended run(TestPc& t) {
  const pc::HostCommand command = install::host_command();
  const int status = command.run(t.pc->services());
  return {status, command.explain_ending(pc::EndingFacts{status, *t.pc, std::nullopt}),
          test_support::screen_text(t.screen())};
}

void put_install_set(const test_support::TempDir& dir) {
  for (const char* f : {"a/INSTALL.EXE", "a/KELV.EXE", "a/TESSELOR.EXE", "a/TOLVIAN.RES"}) dir.file(f, "x");
}

TEST(InstallHost, EscAtAQuestionIsTerminatedWithNothingMoreToSay) {
  TestPc t("diskette A: a\ndrive C: c free=2000000\nstart A:\\\n");
  put_install_set(t.dir);
  t.console->key(keys::esc);
  const Ended e = run(t);
  EXPECT_EQ(e.status, pc::exit_terminated);
  EXPECT_EQ(e.line, "");
  EXPECT_NE(e.screen.find("The Kelvo Install Program has been terminated."), std::string::npos) << e.screen;
}

TEST(InstallHost, StopAtADiskErrorIsTerminatedAndTheLineSaysWhichDrive) {
  TestPc t("diskette A: a\ninserted A: none\ndrive C: c free=2000000\nstart C:\\\n");
  put_install_set(t.dir);
  t.console->key(keys::enter)  // A: in the source menu
      .key(keys::enter);       // "stop what I am trying to do."
  const Ended e = run(t);
  EXPECT_EQ(e.status, pc::exit_terminated);
  EXPECT_EQ(e.line,
            "the installation was terminated: A: is not ready (no diskette in the drive), and the disk error was "
            "answered with Stop");
}

TEST(InstallHost, AFailedInstallationSaysWhatFailedWhereThePcKnowsIt) {
  {  // nowhere to install to: the failure screen says it all
    TestPc t("diskette-drives 1\ndiskette A: a\nbuiltin-drive none\nstart A:\\\n");
    put_install_set(t.dir);
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_failed);
    EXPECT_EQ(e.line, "");
    EXPECT_NE(e.screen.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << e.screen;
  }
  {  // no LHA.EXE along PATH: the System Disk's archives cannot be unpacked
    TestPc t("diskette A: d1\ndiskette A: d2\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=C:\\DOS\n"
             "start A:\\\n");
    int n = 1;
    for (const char* disk : {"install", "system"})
      fs::copy(fs::path(KELVO_DISKETTES_DIR) / disk, t.dir.path() / ("d" + std::to_string(n++)),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    t.console->key(keys::enter)  // C: as the target
        .action([&] { t.pc->drives().find(0)->next_diskette(); })
        .key(keys::enter);  // the Kelvo System Disk is in
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_failed);
    EXPECT_EQ(e.line, "the installation was not successful: Z:\\COMMAND.COM /C lha x tz C:\\KELV\\ -m -c: could not "
                      "start lha: not found in A:\\ nor along PATH=C:\\DOS");
    EXPECT_NE(e.screen.find("KELVO'S INSTALLATION WAS NOT SUCCESSFUL!"), std::string::npos) << e.screen;
  }
}

}  // namespace
