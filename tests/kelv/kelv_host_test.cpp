// kelv as a host command: the exit status of each ending, and the line below the last
// screen that says what the PC knows of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelv/host_command.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace pc = platform::pc;

struct Ended {
  int status;
  std::string line;
};

Ended run(test_support::TestPc& t, const std::optional<fs::path>& profile_file = std::nullopt) {
  const pc::HostCommand command = kelv::host_command();
  const int status = command.run(t.pc->services());
  return {status, command.explain_ending(pc::EndingFacts{status, *t.pc, profile_file})};
}

void application(test_support::TestPc& t, const std::string& plan) {
  fs::create_directories(t.dir.path() / "c" / "KELV");
  fs::copy_file(KELV_TEST_APP, t.dir.path() / "c" / "KELV" / "GANTREX.EXE");
  std::ofstream(t.dir.path() / "plan") << plan << "\n";
}

const std::string env = "env COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\nenv LOG={dir}/log\nenv PLAN={dir}/plan\n";

TEST(KelvHost, EachEndingItsStatusAndLine) {
  {
    test_support::TestPc t("drive C: c\n" + env);
    application(t, "$BYE$");
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_done);
    EXPECT_EQ(e.line, "");
  }
  {  // kelv on another machine: the drives it searched, and the profile
    test_support::TestPc t("diskette A: a\ndrive C: c\ndiskette D: d\ninserted D: none\ndrive E: e\n" + env);
    const Ended e = run(t, fs::path("/home/me/pc.profile"));
    EXPECT_EQ(e.status, pc::exit_failed);
    const std::string dir = t.dir.path().string();
    EXPECT_EQ(e.line, "no C:\\KELV\\GANTREX.EXE on C: (" + dir + "/c), D: (no diskette), E: (" + dir +
                          "/e), Z: (the built-in programs); the profile: /home/me/pc.profile (kelv needs the machine Kelvo was installed on)");
    const Ended builtin = run(t);
    EXPECT_NE(builtin.line.find("; the profile: none (the built-in machine)"), std::string::npos) << builtin.line;
  }
  {  // what could not start, and how
    test_support::TestPc t("drive C: c\n" + env);
    t.dir.folder("c/KELV/GANTREX.EXE");
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_failed);
    EXPECT_EQ(e.line.rfind("could not run Kelvo: could not start C:\\KELV\\GANTREX.EXE 0", 0), 0u) << e.line;
    EXPECT_NE(e.line.find(": access denied (DOS error 5)"), std::string::npos) << e.line;
  }
  {  // an application that never leaves a command
    test_support::TestPc t("drive C: c\n" + env);
    application(t, "KEEP\nKEEP\nKEEP");
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_failed);
    EXPECT_EQ(e.line, "could not run Kelvo: C:\\KELV\\GANTREX.EXE ended twice in a row without leaving a new command");
  }
  {  // too little memory at the start
    test_support::TestPc t("drive C: c\nmemory-kb 440\n" + env);
    application(t, "$BYE$");
    const Ended e = run(t);
    EXPECT_EQ(e.status, pc::exit_failed);
    EXPECT_EQ(e.line.rfind("memory overload: Kelvo needs 26250 free paragraphs of memory, and ", 0), 0u) << e.line;
  }
}

}  // namespace
