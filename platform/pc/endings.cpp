#include "platform/pc/endings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::pc::endings {
namespace {

// Fixed tables, so that the signal handler needs neither the heap nor a lock. A slot
// is free (0), being written (1) or in force (2).
constexpr std::size_t slots = 16;
constexpr std::size_t path_bytes = 512;

std::array<std::atomic<pid_t>, slots> g_groups{};

struct PathSlot {
  std::atomic<int> state{0};
  char path[path_bytes] = {};
};
std::array<PathSlot, slots> g_paths;

constexpr std::array<int, 10> ending_signals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT,  SIGSEGV,
                                                SIGBUS,  SIGFPE, SIGILL,  SIGABRT, SIGXCPU};
std::array<struct sigaction, NSIG> g_previous{};
std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_cleaned = 0;

void sleep_ms(long ms) {
  struct timespec t{0, ms * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

bool group_is_gone(pid_t group) {
  ::waitpid(group, nullptr, WNOHANG);  // a leader that is our ended child counts until reaped
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Removes what a folder holds, a few levels deep, with calls a signal handler may make.
void remove_entries(int folder, int depth) {
  alignas(8) char buf[4096];
  for (int pass = 0; pass < 4; ++pass) {  // entries removed while listing may be skipped once
    bool removed_any = false;
    ::lseek(folder, 0, SEEK_SET);
    for (long n; (n = ::syscall(SYS_getdents64, folder, buf, sizeof buf)) > 0;) {
      for (long off = 0; off < n;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
        off += d->d_reclen;
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(folder, name, 0) == 0) {
          removed_any = true;
          continue;
        }
        if (errno != EISDIR || depth >= 8) continue;
        const int sub = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        remove_entries(sub, depth + 1);
        ::close(sub);
        if (::unlinkat(folder, name, AT_REMOVEDIR) == 0) removed_any = true;
      }
    }
    if (!removed_any) return;
  }
}

void remove_path(const char* path) {
  if (::unlink(path) == 0 || errno != EISDIR) return;
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    remove_entries(folder, 0);
    ::close(folder);
  }
  ::rmdir(path);
}

void clean_up() {
  if (g_cleaned) return;
  g_cleaned = 1;
  for (auto& g : g_groups)
    if (const pid_t group = g.load(); group > 0) end_process_group(group);
  for (auto& p : g_paths)
    if (p.state.load() == 2) remove_path(p.path);
}

void on_ending_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  clean_up();
  const struct sigaction& before = g_previous[static_cast<std::size_t>(sig)];
  if (before.sa_flags & SA_SIGINFO) {
    if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
  // The signal then ends the process as it would have without us.
  ::signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(sig);
  errno = saved_errno;  // a fault returns to the faulting instruction, which now ends the process
}

}  // namespace

void install_signal_handlers() {
  if (g_installed.exchange(true)) return;
  // A stack of its own: a crash by stack overflow must still be cleaned up after.
  static std::array<char, 128 * 1024> alternate_stack;
  stack_t ss{};
  ss.ss_sp = alternate_stack.data();
  ss.ss_size = alternate_stack.size();
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = on_ending_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&sa.sa_mask);
  for (int sig : ending_signals) {
    struct sigaction before{};
    ::sigaction(sig, nullptr, &before);
    const bool handled = (before.sa_flags & SA_SIGINFO) ? before.sa_sigaction != nullptr
                                                        : before.sa_handler != SIG_DFL;
    // An ignored signal stays ignored (nohup); a SIGINT someone takes is no ending
    // (the terminal console makes it the PC's Ctrl-Break).
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
    if (sig == SIGINT && handled) continue;
    g_previous[static_cast<std::size_t>(sig)] = before;
    ::sigaction(sig, &sa, nullptr);
  }
}

void register_child_group(pid_t group) {
  for (auto& g : g_groups) {
    pid_t free_slot = 0;
    if (g.compare_exchange_strong(free_slot, group)) return;
  }
}

void unregister_child_group(pid_t group) {
  for (auto& g : g_groups) {
    pid_t expected = group;
    if (g.compare_exchange_strong(expected, 0)) return;
  }
}

void register_made_path(const char* path) {
  if (std::strlen(path) >= path_bytes) return;
  for (auto& p : g_paths) {
    int free_slot = 0;
    if (!p.state.compare_exchange_strong(free_slot, 1)) continue;
    std::strcpy(p.path, path);
    p.state.store(2);
    return;
  }
}

void unregister_made_path(const char* path) {
  for (auto& p : g_paths) {
    int in_force = 2;
    if (std::strcmp(p.path, path) == 0 && p.state.compare_exchange_strong(in_force, 1)) {
      p.path[0] = 0;
      p.state.store(0);
      return;
    }
  }
}

void end_process_group(pid_t group) {
  if (group <= 0 || group_is_gone(group)) return;
  ::kill(-group, SIGTERM);
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);  // a stopped process must run to take TERM
  for (int i = 0; i < 25; ++i) {
    if (group_is_gone(group)) return;
    sleep_ms(8);
  }
  ::kill(-group, SIGKILL);
  for (int i = 0; i < 50 && !group_is_gone(group); ++i) sleep_ms(4);
}

}  // namespace platform::pc::endings
