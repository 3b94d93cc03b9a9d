// The PC's signal handlers and a handler another part of the process had in place
// before them: a signal that handler takes and returns from (a timer's alarm, as
// libFuzzer's) ends nothing, one it asks the default action for ends the process
// after the clean-up, as does one nobody else takes.
#include "platform/pc/host/endings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace endings = platform::pc::endings;

volatile sig_atomic_t g_taken = 0;
void take_and_return(int) { g_taken = g_taken + 1; }
void ask_for_default(int sig) {
  g_taken = g_taken + 1;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

TEST(Endings, AHandlerInPlaceBeforeThePcDecidesWhetherItsSignalEndsTheProcess) {
  struct sigaction now{};
  ::sigaction(SIGALRM, nullptr, &now);
  if (now.sa_handler != SIG_DFL)
    GTEST_SKIP() << "the PC's handlers are in place already: the test needs a process of its own, as ctest runs it";
  struct Case {
    const char* what;
    void (*previous)(int);  // nullptr: none
    bool ends;
  };
  const Case cases[] = {
      {"a handler that takes the alarm and returns", take_and_return, false},
      {"a handler that asks for the default action", ask_for_default, true},
      {"no handler before the PC's", nullptr, true},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const fs::path made = dir.folder("made");
    dir.file("made/piece", "a file of the PC's");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.previous) {
        struct sigaction sa{};
        sa.sa_handler = c.previous;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, nullptr);
      }
      endings::install_signal_handlers();
      endings::register_made_path(made.c_str());
      ::raise(SIGALRM);
      // Still running: the handler took it (once), and the PC's folder is there.
      ::_exit(g_taken == 1 && fs::exists(made / "piece") ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ends) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << c.what << ": ended with " << status;
      EXPECT_FALSE(fs::exists(made)) << c.what << ": the clean-up ran";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": ended with " << status;
      EXPECT_TRUE(fs::exists(made / "piece")) << c.what;
    }
  }
}

}  // namespace
