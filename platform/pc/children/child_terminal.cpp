#include "platform/pc/children/child_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_error.h"
#include "platform/pc/host/beneath.h"
#include "platform/pc/children/child_pty.h"
#include "platform/pc/children/child_screen.h"
#include "platform/pc/host/endings.h"

namespace platform::pc {
namespace {

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child stopped reading: what it does not take is lost, as typed keys are
    done += static_cast<std::size_t>(n);
  }
}

// What the host can start: a binary, or a script its #! line names the interpreter of.
enum class HostKind { none, binary, script };

HostKind host_kind(int fd) {
  char head[4] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return HostKind::binary;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return HostKind::script;
  return HostKind::none;
}

// Every .COM and .EXE file stays startable, whatever its host mode bits.
void make_startable(const std::string& program, int fd) {
  // The extension of the file's name (a name that starts with its only dot has none).
  const std::size_t slash = program.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = program.rfind('.');
  std::string ext = dot != std::string::npos && dot > name ? program.substr(dot) : std::string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext != ".COM" && ext != ".EXE") return;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IXUSR) == 0)
    ::fchmod(fd, (st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) & 07777);
}

}  // namespace

std::string terminal_bytes_of_key(Key key) {
  if (key.ch != 0) {
    switch (key.ch) {
      case 0x08: return "\x7f";
      case 0x7F: return "\x08";
      default: break;
    }
    if (key.ch < 0x80) return std::string(1, static_cast<char>(key.ch));
    return cp437_to_utf8(key.ch);
  }
  struct Seq {
    uint8_t scan;
    const char* bytes;
  };
  static constexpr Seq table[] = {
      {0x48, "\x1b[A"},   {0x50, "\x1b[B"},   {0x4D, "\x1b[C"},   {0x4B, "\x1b[D"},   {0x47, "\x1b[H"},
      {0x4F, "\x1b[F"},   {0x49, "\x1b[5~"},  {0x51, "\x1b[6~"},  {0x52, "\x1b[2~"},  {0x53, "\x1b[3~"},
      {0x3B, "\x1bOP"},   {0x3C, "\x1bOQ"},   {0x3D, "\x1bOR"},   {0x3E, "\x1bOS"},   {0x3F, "\x1b[15~"},
      {0x40, "\x1b[17~"}, {0x41, "\x1b[18~"}, {0x42, "\x1b[19~"}, {0x43, "\x1b[20~"}, {0x44, "\x1b[21~"},
      {0x85, "\x1b[23~"}, {0x86, "\x1b[24~"}, {0x0F, "\x1b[Z"},   {0x73, "\x1b[1;5D"}, {0x74, "\x1b[1;5C"},
      {0x77, "\x1b[1;5H"}, {0x75, "\x1b[1;5F"}, {0x84, "\x1b[5;5~"}, {0x76, "\x1b[6;5~"},
  };
  for (const auto& s : table)
    if (s.scan == key.scan) return s.bytes;
  return "";
}

namespace {

int64_t now_ms() {
  struct timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The running child's process group: ended with whatever is left of it however the
// run ends (an exception on the way included), and on the PC's own fatal endings.
class ChildGroup {
 public:
  explicit ChildGroup(pid_t pid) : pid_(pid), exited_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    endings::register_child_group(pid_);
  }
  ~ChildGroup() {
    if (!ended_) endings::end_process_group(pid_);  // reaps the leader too when it has not been waited for
    endings::unregister_child_group(pid_);
    if (exited_fd_ >= 0) ::close(exited_fd_);
  }
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // A descriptor that becomes readable when the leader ends (-1 on kernels without pidfd).
  int exited_fd() const { return exited_fd_; }
  // Ends what the leader left running in its group (once the leader has been reaped).
  void end_rest() {
    endings::end_process_group(pid_);
    ended_ = true;  // gone now: its number may belong to someone else soon
  }
  // The leader's status once it has ended.
  std::optional<int> try_reap() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return status;
    return std::nullopt;
  }

 private:
  pid_t pid_;
  int exited_fd_;
  bool ended_ = false;
};

// One turn of the child loop reads this much output at most, so keys are taken in
// between however fast the child writes; the screen is presented at least this often
// while output flows, and at once when it pauses.
constexpr std::size_t output_bytes_per_turn = 64 * 1024;
constexpr int64_t present_interval_ms = 30;
constexpr int idle_wait_ms = 10;
// Keys go to the child once its output has been quiet this long (it is waiting for
// them, and what it printed first comes first), and this often while output flows.
constexpr int64_t keys_after_quiet_ms = 30;
constexpr int64_t keys_interval_ms = 30;
// What is still read after the child has ended, from what it left in the terminal.
constexpr std::size_t final_output_bytes = 4 * 1024 * 1024;

class ChildLoop {
 public:
  ChildLoop(ChildScreen& terminal, ChildGroup& group, int master, TextScreen& screen, console::Console& console,
            const ChildEvents& events)
      : terminal_(terminal), group_(group), master_(master), screen_(screen), console_(console), events_(events) {}

  // Runs until the child has ended; its wait status.
  int run() {
    // A child that has only just started has written nothing yet: the first look waits.
    wait_for_something();
    for (;;) {
      const bool more = output_open_ && read_output() == Read::some;
      const int64_t now = now_ms();
      if (more) last_output_ms_ = now;
      present(more, now);
      if (now - last_output_ms_ >= keys_after_quiet_ms || (more && now - last_keys_ms_ >= keys_interval_ms)) {
        // A key given starts a quiet wait of its own: the child takes it before the next.
        if (take_keys()) last_output_ms_ = now;
        last_keys_ms_ = now;
      }
      if (auto status = group_.try_reap()) return finish(*status);
      if (!more) wait_for_something();
    }
  }

 private:
  enum class Read { some, none, closed };
  // Reads at most a turn's bytes of what the child wrote, without waiting.
  Read read_output() {
    char buf[16384];
    Read result = Read::none;
    for (std::size_t budget = output_bytes_per_turn; budget > 0;) {
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, budget));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return result;
      if (n <= 0) {  // EIO: no process holds the terminal any more
        output_open_ = false;  // no more polling a closed terminal
        return Read::closed;
      }
      terminal_.write(std::string_view(buf, static_cast<std::size_t>(n)));
      budget -= static_cast<std::size_t>(n);
      result = Read::some;
    }
    return result;
  }

  void present(bool output_flows, int64_t now) {
    if (!terminal_.changed() && !console_.needs_redraw()) return;
    if (output_flows && now - last_present_ms_ < present_interval_ms) return;
    terminal_.update_cells();
    console_.present(screen_);
    last_present_ms_ = now;
  }

  // True when something was typed.
  bool take_keys() {
    const std::vector<console::Event> events = console_.poll_for_child(0);
    for (const auto& e : events) {
      if (e.kind == console::EventKind::key) {
        write_all(master_, terminal_bytes_of_key(e.key));
        continue;
      }
      if (e.kind != console::EventKind::ctrl_break) {
        events_.other(e);
        continue;
      }
      struct termios modes{};
      const bool interrupts = ::tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ISIG) != 0;
      write_all(master_, "\x03");
      events_.ctrl_break(interrupts);
    }
    return !events.empty();
  }

  // Sleeps until output comes, the child ends, or a short while has passed for keys.
  void wait_for_something() {
    struct pollfd fds[2];
    nfds_t n = 0;
    if (output_open_) fds[n++] = {master_, POLLIN, 0};
    if (group_.exited_fd() >= 0) fds[n++] = {group_.exited_fd(), POLLIN, 0};
    ::poll(fds, n, idle_wait_ms);
  }

  int finish(int status) {
    group_.end_rest();  // what the child left running would write on: it goes first
    for (std::size_t left = final_output_bytes; output_open_ && left > 0; left -= std::min(left, output_bytes_per_turn))
      if (read_output() != Read::some) break;
    terminal_.update_cells();
    return status;
  }

  ChildScreen& terminal_;
  ChildGroup& group_;
  int master_;
  TextScreen& screen_;
  console::Console& console_;
  const ChildEvents& events_;
  bool output_open_ = true;
  int64_t last_present_ms_ = 0;
  int64_t last_output_ms_ = now_ms();  // the start counts as output: keys wait for the child to settle
  int64_t last_keys_ms_ = now_ms();
};

}  // namespace

// The terminal (new after a child that left something running) and the screen libvterm draws.
struct ChildTerminal::Parts {
  ChildPty pty;
  ChildScreen screen{pty.master_handle()};
};

ChildTerminal::ChildTerminal() : parts_(std::make_unique<Parts>()) {}
ChildTerminal::~ChildTerminal() { endings::end_adopted_processes(); }

uint16_t ChildTerminal::run(const ChildRequest& request, TextScreen& screen, console::Console& console,
                           const ChildEvents& events) {
  // The file as it was found when it is open, else as its path names it now.
  UniqueFd opened(request.program_fd >= 0 ? -1 : ::open(request.program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const int file = request.program_fd >= 0 ? request.program_fd : opened.get();
  if (file < 0) throw DosError(dos_code::access_denied);
  make_startable(request.program, file);
  const HostKind kind = host_kind(file);
  if (kind == HostKind::none) throw DosError(dos_code::access_denied);
  // A script's interpreter opens it by its name, as the file stands: the descriptor's.
  std::optional<ChildRequest> by_name;
  if (kind == HostKind::script && request.program_fd >= 0) {
    by_name = request;
    if (std::string real = host_path_of_fd(request.program_fd); !real.empty()) by_name->program = real;
  }
  const ChildRequest& start = by_name ? *by_name : request;
  pid_t pid = -1;
  if (const int error = parts_->pty.spawn(start, kind == HostKind::binary ? file : -1, pid)) {
    parts_->pty.close_terminal();
    throw DosError(error == ENOENT ? dos_code::file_not_found : dos_code::access_denied);
  }
  const int master = parts_->pty.master_handle();
  int status = 0;
  {
    ChildGroup group(pid);
    parts_->screen.begin(screen);
    status = ChildLoop(parts_->screen, group, master, screen, console, events).run();
  }  // what the child left running in its group ends here
  // What it left outside its group writes on no screen of ours.
  if (endings::reap_adopted_processes()) parts_->pty.close_terminal();
  console.present(screen);
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status));
  const uint8_t type = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT ? termination::ctrl_c : termination::critical_error;
  return static_cast<uint16_t>(type << 8 | 0xFF);
}

}  // namespace platform::pc
