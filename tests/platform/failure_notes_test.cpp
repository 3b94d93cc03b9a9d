// What the PC tells below its last screen: the program start that failed, what
// COMMAND.COM looked for, the disk error a program answered with "fail", the
// screenshots taken; and the profile warnings --check-profile gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos_error.h"
#include "platform/pc/drives/profile_warnings.h"
#include "tests/support/dos_calls.h"
#include "tests/support/test_pc.h"

namespace {

using namespace platform;
using test_support::TestPc;
namespace fs = std::filesystem;

struct ProgramPc : TestPc {
  explicit ProgramPc(const std::string& profile) : TestPc(profile) { dos().resize_own_block(256); }
};

const char* const machine = "drive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=C:\\DOS;Z:\\\nstart C:\\\n";

TEST(FailureNotes, AStartThatFailsIsToldWithTheCommandLineThatRanIt) {
  ProgramPc t(machine);
  EXPECT_EQ(t.pc->last_failure(), "");
  test_support::error_of([&] { t.dos().exec("C:\\NOPE.EXE", " 1 2"); });
  EXPECT_EQ(t.pc->last_failure(), "could not start C:\\NOPE.EXE 1 2: file not found (DOS error 2)");

  // COMMAND.COM says where it looked for a program it did not find.
  t.dos().exec("Z:\\COMMAND.COM", " /C UNLHA x gantrex");
  EXPECT_EQ(t.pc->last_failure(),
            "Z:\\COMMAND.COM /C UNLHA x gantrex: could not start UNLHA: not found in C:\\ nor along PATH=C:\\DOS;Z:\\");
  t.dos().exec("Z:\\COMMAND.COM", " /C C:\\BIN\\LHA");
  EXPECT_EQ(t.pc->last_failure(), "Z:\\COMMAND.COM /C C:\\BIN\\LHA: could not start C:\\BIN\\LHA: not found there");

  // A start that fails inside COMMAND.COM is told where it failed, after the line that ran it
  // (an .EXE whose header is cut short cannot be loaded).
  t.dir.file("c/X86.EXE", std::string("MZ\x90\x00\x03\x00\x00\x00", 8));
  t.dos().exec("Z:\\COMMAND.COM", " /C X86");
  EXPECT_EQ(t.pc->last_failure(),
            "Z:\\COMMAND.COM /C X86: could not start X86.EXE: invalid format (DOS error 11)");

  // A program that runs and fails on its own is no failed start.
  auto p = t.dir.file("c/THREE.EXE", "#!/bin/sh\nexit 3\n");
  ::chmod(p.c_str(), 0755);
  EXPECT_EQ(t.dos().exec("C:\\THREE.EXE", ""), 3);
  EXPECT_EQ(t.pc->last_failure(),
            "Z:\\COMMAND.COM /C X86: could not start X86.EXE: invalid format (DOS error 11)");
}

TEST(FailureNotes, ADiskErrorAnsweredWithFailIsKeptAndOneRetriedIsNot) {
  TestPc t("diskette-drives 2\ndiskette A: a\ninserted A: none\ndiskette B: b\ninserted B: none\ndrive C: c\n"
           "start C:\\\n");
  t.dir.file("a/X", "x");
  CriticalAnswer answer = CriticalAnswer::retry;
  t.pc->machine().set_critical_handler([&](const CriticalErrorInfo&) {
    const CriticalAnswer given = answer;
    if (answer == CriticalAnswer::retry) t.pc->drives().find(0)->next_diskette();  // the diskette goes in
    answer = CriticalAnswer::fail;
    return given;
  });
  platform::FindState st;
  EXPECT_EQ(t.dos().find_first("A:\\*.*", 0, st).name, "X");
  EXPECT_EQ(t.pc->stopped_at_disk_error(), "");  // retried, and the diskette was there
  EXPECT_NE(test_support::error_of([&] { t.dos().find_first("B:\\*.*", 0, st); }), 0);
  EXPECT_EQ(t.pc->stopped_at_disk_error(), "B: is not ready (no diskette in the drive)");
}

TEST(FailureNotes, AScreenshotIsNamedBesideTheScreenForAFewSecondsAndListedAtTheEnd) {
  TestPc t("diskette A: a label=\"Install Disk\"\ndrive C: c\nstart C:\\\nscreenshots shots\n");
  t.console->clock_step(10);
  t.console->type_ahead_pc_key(console::EventKind::screenshot);
  EXPECT_EQ(t.pc->keyboard().peek_key(), std::nullopt);
  ASSERT_EQ(t.pc->notes().size(), 1u);
  const std::string note = t.pc->notes()[0];
  ASSERT_EQ(note.rfind("screenshot: " + (t.dir.path() / "shots").string() + "/", 0), 0u) << note;
  const fs::path svg = note.substr(std::string("screenshot: ").size());
  EXPECT_TRUE(fs::exists(svg));
  EXPECT_EQ(t.console->beside(), "A: Install Disk (1 of 1)   screenshot: " + svg.filename().string());
  // While the program waits for a key the name goes once 4 s of the console's clock have passed.
  t.console->key(console::keys::enter);
  t.pc->keyboard().wait_key();
  EXPECT_EQ(t.console->beside(), "A: Install Disk (1 of 1)");
  EXPECT_EQ(t.pc->notes().size(), 1u);
}

// --check-profile's warnings: what makes the installer or the launcher fail.
TEST(ProfileWarnings, WhatMakesTheProgramsFail) {
  test_support::TempDir dir;
  dir.file("c/DOS/LHA.EXE", "x");
  dir.file("c/Shell.com", "x");
  dir.folder("ro");
  dir.folder("a");
  ::chmod((dir.path() / "ro").c_str(), 0555);
  const std::string fit = "diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\n";
  const std::string no_comspec = "no env COMSPEC=: the installer cannot unpack the archives (LHA.EXE runs through the "
                                 "command interpreter), and kelv cannot run a batch file";
  struct Case {
    std::string profile;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {fit, {}},
      {"diskette A: a\ndrive C: c\nenv COMSPEC=C:\\SHELL.COM\nenv PATH=C:\\NONE;C:\\dos\n", {}},  // case ignored
      {"diskette A: a\ndrive C: c\nenv PATH=Z:\\\n", {no_comspec}},
      {"diskette A: a\ndrive C: c\nenv COMSPEC=\nenv PATH=Z:\\\n", {no_comspec}},
      {"diskette A: a\ndrive C: c\nenv COMSPEC=C:\\COMMAND.COM\nenv PATH=Z:\\\n",
       {"COMSPEC=C:\\COMMAND.COM names no file on this machine: the installer cannot unpack the archives, and kelv "
        "cannot run a batch file"}},
      {"diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=C:\\;D:\\\n",
       {"LHA.EXE is not along PATH=C:\\;D:\\: the installer cannot unpack the Kelvo System Disk (env PATH=Z:\\ finds "
        "the built-in one)"}},
      {"diskette A: a\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\n",
       {"LHA.EXE is not along PATH (none given): the installer cannot unpack the Kelvo System Disk (env PATH=Z:\\ "
        "finds the built-in one)"}},
      {"diskette A: a\ndrive C: c write-protected\ndrive D: c free=0\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\n",
       {"no fixed drive can be written: the installer has no drive to install Kelvo onto"}},
      {"diskette A: a\ninserted A: none\ndrive C: c\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\n",
       {"no diskette drive holds a diskette: the installer finds no install diskette (inserted A: 1)"}},
  };
  for (const auto& c : cases) {
    const platform::pc::MachineProfile p = platform::pc::parse_profile(c.profile, dir.path());
    EXPECT_EQ(platform::pc::profile_warnings(p), c.warnings) << c.profile;
  }
  if (::geteuid() != 0) {  // root writes anywhere
    const auto p = platform::pc::parse_profile("diskette A: a\ndrive C: ro\nenv COMSPEC=Z:\\COMMAND.COM\nenv PATH=Z:\\\n",
                                               dir.path());
    EXPECT_EQ(platform::pc::profile_warnings(p).size(), 1u);
  }
  ::chmod((dir.path() / "ro").c_str(), 0755);
}

}  // namespace
