#include "platform/pc/host/endings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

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

// Every signal whose default action ends the process (the real-time ones as well).
constexpr std::array ending_signals = {SIGTERM, SIGHUP,  SIGQUIT,   SIGINT,  SIGSEGV, SIGBUS,    SIGFPE,
                                       SIGILL,  SIGABRT, SIGXCPU,   SIGXFSZ, SIGUSR1, SIGUSR2,   SIGPIPE,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,  SIGTRAP,   SIGSTKFLT,
                                       SIGPWR};
std::array<struct sigaction, NSIG> g_previous{};
std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_cleaned = 0;

void sleep_ms(long ms) {
  struct timespec t{0, ms * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

bool group_is_gone(pid_t group) {
  // An ended process that is our child (the leader, or one we adopted) counts until reaped.
  while (::waitpid(-group, nullptr, WNOHANG) > 0) {
  }
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// Reads a small /proc file whole, with calls a signal handler may make; its length or -1.
long read_small_file(const char* path, char* buf, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t total = 0;
  for (ssize_t n; total + 1 < size && (n = ::read(fd, buf + total, size - 1 - total)) > 0;)
    total += static_cast<std::size_t>(n);
  ::close(fd);
  buf[total] = 0;
  return static_cast<long>(total);
}

void append_number(char*& at, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *at++ = digits[--n];
}

long parse_number(const char*& at) {
  long v = 0;
  while (*at >= '0' && *at <= '9') v = v * 10 + (*at++ - '0');
  return v;
}

struct ProcessIds {
  char state = 0;
  pid_t group = 0, session = 0;
};

// A process's state, group and session from /proc/PID/stat (after the name's last ')').
bool process_ids(pid_t pid, ProcessIds& ids) {
  char path[48] = "/proc/";
  char* at = path + 6;
  append_number(at, pid);
  std::memcpy(at, "/stat", 6);
  char buf[1024];
  if (read_small_file(path, buf, sizeof buf) <= 0) return false;
  const char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ') return false;
  p += 2;
  ids.state = *p;
  p += 2;
  parse_number(p);  // the parent
  ++p;
  ids.group = static_cast<pid_t>(parse_number(p));
  ++p;
  ids.session = static_cast<pid_t>(parse_number(p));
  return true;
}

// Calls f for every child of this process that runs in a session other than ours:
// the children's sessions and what they left behind that we adopted. Returns how many.
template <typename F>
int for_each_adopted(F&& f) {
  const pid_t own_session = ::getsid(0);
  int count = 0;
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return 0;
  alignas(8) char entries[4096];
  for (long n; (n = ::syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;) {
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(entries + off);
      off += d->d_reclen;
      if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
      char path[96] = "/proc/self/task/";
      std::size_t len = std::strlen(path);
      for (const char* c = d->d_name; *c && len < 80; ++c) path[len++] = *c;
      std::memcpy(path + len, "/children", 10);
      char list[4096];
      if (read_small_file(path, list, sizeof list) <= 0) continue;
      for (const char* p = list; *p;) {
        if (*p < '0' || *p > '9') {
          ++p;
          continue;
        }
        const auto pid = static_cast<pid_t>(parse_number(p));
        ProcessIds ids;
        if (process_ids(pid, ids) && ids.session != own_session) {
          f(pid, ids);
          ++count;
        }
      }
    }
  }
  ::close(tasks);
  return count;
}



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
  end_adopted_processes();
  for (auto& p : g_paths)
    if (p.state.load() == 2) remove_path(p.path);
}

// The faults of the process itself: whoever else takes them ends the process.
bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT || sig == SIGSYS;
}

// Whether the handler that was in place before ours, just run, asked for the signal's
// default action (set it back, as the terminal console's does, or raised it again,
// which our mask holds).
bool previous_asked_to_end(int sig) {
  struct sigaction now{};
  ::sigaction(sig, nullptr, &now);
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) return true;
  sigset_t pending;
  sigemptyset(&pending);
  return ::sigpending(&pending) == 0 && sigismember(&pending, sig) == 1;
}

void on_ending_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& before = g_previous[static_cast<std::size_t>(sig)];
  const bool has_previous = (before.sa_flags & SA_SIGINFO) ? before.sa_sigaction != nullptr
                                                           : before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
  auto run_previous = [&] {
    if (before.sa_flags & SA_SIGINFO)
      before.sa_sigaction(sig, info, context);
    else
      before.sa_handler(sig);
  };
  if (!has_previous || is_fault(sig)) {
    clean_up();
    if (has_previous) run_previous();
  } else {
    // Another part of the process takes this signal (a timer's alarm, a profiler's
    // tick, a request to stop gracefully): it decides whether the signal is an ending.
    // A handler that returns without asking for the default action has taken it,
    // and the PC goes on with nothing of it ended or removed.
    run_previous();
    if (!previous_asked_to_end(sig)) {
      errno = saved_errno;
      return;
    }
    clean_up();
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
  // What the children leave running, a daemon that starts a session of its own
  // included, becomes ours when its parent ends, so that the PC can end it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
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
  std::vector<int> signals(ending_signals.begin(), ending_signals.end());
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  for (int sig : signals) {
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

bool reap_adopted_processes() {
  // Usually nothing has ended: one look at the first child that has, without reaping it,
  // which also tells whether any child is left.
  pid_t own_session = -1;
  for (int i = 0; i < 64; ++i) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != ECHILD;
    if (info.si_pid == 0) return true;
    if (own_session < 0) own_session = ::getsid(0);
    ProcessIds ids;
    // Another part of the process may wait for a child of its own: only the adopted are taken.
    if (!process_ids(info.si_pid, ids) || ids.session == own_session) return true;
    ::waitpid(info.si_pid, nullptr, WNOHANG);
  }
  return true;
}

void end_adopted_processes() {
  // Ending a group can leave processes of other groups to us: a few rounds take them too.
  for (int round = 0; round < 8; ++round)
    if (for_each_adopted([](pid_t, const ProcessIds& ids) { end_process_group(ids.group); }) == 0) return;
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
