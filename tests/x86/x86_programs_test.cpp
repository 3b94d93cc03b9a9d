// x86 programs of our own (tests/x86/programs, assembled by the build) run through the
// PC's load-and-execute: checked by the screen's cells, files and return codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dos_error.h"
#include "tests/support/test_pc.h"

namespace {

using platform::DosError;
using platform::termination::critical_error;
using platform::termination::ctrl_c;
using platform::termination::normal;
using test_support::TestPc;

const std::string machine = "diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nstart C:\\\n";

std::string program_bytes(const std::string& name) {
  return test_support::read_host_file(std::filesystem::path(KELVO_X86_PROGRAMS) / name);
}

struct X86Pc : TestPc {
  explicit X86Pc(const std::string& profile = machine) : TestPc(profile) { dos().resize_own_block(256); }
  // The program NAME (as the build made it) at C:\NAME, or at the path given.
  void install(const std::string& name, const std::string& at = "") { dir.file(at.empty() ? "c/" + name : at, program_bytes(name)); }
  // Runs C:\NAME with the tail; gives the ending as function 4Dh reports it.
  uint16_t run(const std::string& name, const std::string& tail = "") {
    install(name);
    dos().exec("C:\\" + name, tail);
    return dos().child_return_code();
  }
  std::string row(int r) { return test_support::screen_row(screen(), r).substr(0, 40); }
  std::string notes() {
    std::string all;
    for (const auto& n : pc->notes()) all += n + "\n";
    return all;
  }
};

TEST(X86Programs, AComShowsTextThreeWaysAndEndsWithItsCode) {
  X86Pc t;
  EXPECT_EQ(t.run("HELLO.COM"), 0x0007);
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 15), "Hello from x86!");
  EXPECT_EQ(t.screen().cell(2, 10).ch, 'X');
  EXPECT_EQ(t.screen().cell(2, 10).attr, 0x1E);
  EXPECT_EQ(t.screen().cell(2, 11).ch, 'Y');
  EXPECT_EQ(t.screen().cell(2, 11).attr, 0x1E);
}

TEST(X86Programs, AnExeIsRelocatedAndSeesItsTailAndPath) {
  X86Pc t;
  t.dir.folder("c/BIN");
  t.install("MZEXE.EXE", "c/BIN/MZEXE.EXE");
  t.dos().exec("C:\\BIN\\MZEXE.EXE", " one two");
  EXPECT_EQ(t.dos().child_return_code(), 8);  // the tail's length, normal ending
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 40), "far EXE ok: one two[C:\\BIN\\MZEXE.EXE]   ");
}

TEST(X86Programs, CpuCasesAllPass) {
  X86Pc t;
  EXPECT_EQ(t.run("CPU.COM"), 0);
  EXPECT_EQ(test_support::screen_row(t.screen(), 0).substr(0, 8), "PPPPPPP ");
}

}  // namespace
