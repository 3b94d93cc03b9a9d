// The PC's DOS: standard output, memory, the data segment and load-and-execute.
#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "platform/dos_error.h"
#include "platform/pc/dos/dos_executable.h"

namespace platform::pc {

void PcDos::write_stdout(std::string_view text) {
  if (stdout_handle_ < 0) return write_console(text);
  write(stdout_handle_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void PcDos::write_console(std::string_view text) {
  video_.teletype_text(text);
  if (on_call) on_call();
}

int PcDos::set_standard_output(int handle) {
  if (handle >= 0) file(handle);  // 06h for no open handle
  return std::exchange(stdout_handle_, handle);
}

int PcDos::set_standard_input(int handle) {
  if (handle >= 0) file(handle);
  return std::exchange(stdin_handle_, handle);
}

// Every count is the chain's: what an x86 program or a program of the PC's own left
// allocated is what the next one finds taken.
uint16_t PcDos::largest_free_block() { return memory_.largest_free(); }

uint16_t PcDos::own_block_limit() { return memory_.max_size(current_psp_); }

// The data segment inside the own block stays inside it.
void PcDos::resize_own_block(uint16_t paragraphs) {
  if (data_segment_.made() && data_owner_ == current_psp_) paragraphs = std::max(paragraphs, data_end_);
  memory_.resize(current_psp_, paragraphs);
}

// The data segment is a block of the program's in conventional memory, so that an
// x86 program reaches it at its segment; a Linux child reaches it through the shared
// object of the same number. A program that owns all memory gives the block from the
// top of its own.
DataSegment PcDos::data_segment(std::size_t bytes) {
  if (data_segment_.made()) {
    if (data_segment_.bytes().size() < bytes) throw DosError(dos_code::not_enough_memory);
    return DataSegment{data_segment_.segment(), data_segment_.bytes()};
  }
  const auto paragraphs = static_cast<uint16_t>((bytes + 15) / 16);
  if (bytes > 0xFFF0) throw DosError(dos_code::not_enough_memory);
  // Inside the program's own block, after its PSP and within the 4 KB a program keeps
  // (as the launcher does), at a paragraph taken at random and each tried once: PCs of
  // one user rarely meet on a number, and names others squat are passed over.
  constexpr uint16_t psp_paragraphs = 0x10, kept_paragraphs = 0x100;
  if (paragraphs + psp_paragraphs <= kept_paragraphs && memory_.size_of(current_psp_) >= kept_paragraphs) {
    const uint32_t count = kept_paragraphs - psp_paragraphs - paragraphs + 1u;
    std::random_device rd;
    const uint32_t start = std::uniform_int_distribution<uint32_t>(0, count - 1)(rd);
    for (uint32_t k = 0; k < count; ++k) {
      const auto offset = static_cast<uint16_t>(psp_paragraphs + (start + k) % count);
      const auto segment = static_cast<uint16_t>(current_psp_ + offset);
      std::span<uint8_t> place(memory_.bytes() + (uint32_t{segment} << 4), bytes);
      std::fill(place.begin(), place.end(), uint8_t{0});
      if (data_segment_.create_at(segment, place)) {
        data_owner_ = current_psp_;
        data_end_ = static_cast<uint16_t>(offset + paragraphs);
        return DataSegment{segment, data_segment_.bytes()};
      }
      // No shared object to be had is the host's refusal, not a want of memory.
      if (!data_segment_.failure().empty()) {
        note_failure("no shared memory object could be made for the data segment: " + data_segment_.failure());
        throw DosError(dos_code::access_denied);
      }
    }
    note_failure("no shared memory object could be made for the data segment: every name of the " +
                 std::to_string(count) + " places tried is taken");
    throw DosError(dos_code::access_denied);
  }
  // A program that kept less: a block of its own at the top of memory.
  std::vector<uint16_t> taken;  // blocks whose number another process's object holds
  struct GiveBack {
    DosMemory& memory;
    std::vector<uint16_t>& blocks;
    ~GiveBack() {
      for (uint16_t b : blocks) memory.free(b);
    }
  } give_back{memory_, taken};
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (memory_.largest_free() < paragraphs) {
      const uint16_t own = memory_.size_of(current_psp_);
      if (own < paragraphs + 1 + 16) throw DosError(dos_code::not_enough_memory);
      memory_.resize(current_psp_, static_cast<uint16_t>(own - paragraphs - 1));
    }
    const uint16_t segment = memory_.allocate(paragraphs, current_psp_, true);
    std::span<uint8_t> place(memory_.bytes() + (uint32_t{segment} << 4), bytes);
    std::fill(place.begin(), place.end(), uint8_t{0});
    if (data_segment_.create_at(segment, place)) return DataSegment{segment, data_segment_.bytes()};
    taken.push_back(segment);
    // No shared object to be had is the host's refusal, not a want of memory.
    if (!data_segment_.failure().empty()) {
      note_failure("no shared memory object could be made for the data segment: " + data_segment_.failure());
      throw DosError(dos_code::access_denied);
    }
  }
  note_failure("no shared memory object could be made for the data segment: the names of 16 segments tried are taken");
  throw DosError(dos_code::access_denied);
}

// The child reaches the data segment through the shared object: it holds the
// program's bytes while the child runs, and gives back what the child left.
uint16_t PcDos::run_host_child(const HostProgram& start, const std::string& tail) {
  struct Shared {
    SharedSegment& segment;
    ~Shared() { segment.collect(); }
  } shared{data_segment_};
  data_segment_.publish();
  // What the program writes is another process's change: no folder counts as the PC
  // left it until the PC looks again.
  drives_.others_at_work();
  return runner_.run_host(start, tail);
}

PcDos::ChildMemory::ChildMemory(PcDos& dos) : dos_(dos), parent_psp_(dos.current_psp_) {
  psp_ = dos.memory_.allocate(static_cast<uint16_t>(child_need_paragraphs), dos.current_psp_);
  dos.memory_.set_owner(psp_, psp_);  // the block owns itself, as a program's PSP block does
  dos.current_psp_ = psp_;
}

PcDos::ChildMemory::~ChildMemory() {
  dos_.memory_.free_owned_by(psp_);
  dos_.current_psp_ = parent_psp_;
}

void PcDos::note_failure(const std::string& what) {
  last_failure_ = running_.empty() ? what : running_.back() + ": " + what;
}

uint8_t PcDos::exec(const std::string& program, const std::string& tail) {
  const std::string line = tail.empty() || tail[0] == ' ' ? program + tail : program + " " + tail;
  try {
    running_.push_back(line);
    struct Pop {
      std::vector<std::string>& running;
      ~Pop() { running.pop_back(); }
    } pop{running_};
    return load_and_run(program, tail);
  } catch (const DosError& e) {
    // The error of a program started inside this one, passing through, is told where it began.
    if (noted_error_ != std::current_exception()) {
      note_failure("could not start " + line + ": " + dos_error_text(e.code()) + " (DOS error " +
                   std::to_string(e.code()) + ")");
      noted_error_ = std::current_exception();
    }
    throw;
  }
}

// The program's volume hands it as a host file (a private copy where it has none),
// started in the current directory's host folder, or in the copy's (in its own folder
// where the current directory has no host folder).
uint8_t PcDos::load_and_run(const std::string& program, const std::string& tail) {
  child_return_code_ = 0;
  const DrivePath p = parse(program, Last::lookup);
  if (p.parts.empty()) throw DosError(dos_code::file_not_found);
  const auto entry = on_volume(p.drive, false, [&](DriveVolume& v) { return v.lookup(p.parts); });
  if (!entry) throw DosError(dos_code::file_not_found);
  if (entry->attr & file_attr::directory) throw DosError(dos_code::access_denied);
  const auto builtin = builtin_drive_ && p.drive == *builtin_drive_ ? builtin::find_builtin(p.parts.back()) : std::nullopt;
  if (builtin) {
    if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
    const ChildMemory frame(*this);
    child_return_code_ = runner_.run_builtin(*builtin, tail);
    return static_cast<uint8_t>(child_return_code_ & 0xFF);
  }
  const ProgramFile file = on_volume(p.drive, false, [&](DriveVolume& v) { return v.program_file(p.parts); });
  HostProgram start;
  start.program = file.program;
  start.program_fd = file.program_fd.get();
  start.dos_path = std::string(1, static_cast<char>('A' + p.drive)) + ":";
  for (const auto& part : p.parts) start.dos_path += "\\" + part;
  // An x86 program runs on the PC's CPU in the PC's memory: it takes what memory it needs.
  if (runner_.runs_as_x86(start.program_fd, start.program)) {
    child_return_code_ = run_x86_file(start.program_fd, start.program, start.dos_path, tail);
    return static_cast<uint8_t>(child_return_code_ & 0xFF);
  }
  if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
  const ChildMemory frame(*this);
  std::optional<std::pair<std::filesystem::path, UniqueFd>> here;
  if (!file.working_folder.empty()) {
    start.working_folder = file.working_folder;
  } else {
    const DosPath& current = drives_.find(current_drive_)->current_dir;
    here = on_volume(current_drive_, false, [&](DriveVolume& v) { return v.host_folder(current); });
    if (here) {
      start.working_folder = here->first;
      start.folder_fd = here->second.get();
    } else {
      start.working_folder = std::filesystem::path(file.program).parent_path();  // the current drive is an image
    }
  }
  child_return_code_ = run_host_child(start, tail);
  return static_cast<uint8_t>(child_return_code_ & 0xFF);
}

// An x86 program is read whole through the descriptor its volume handed (the path
// only where there is none) and loaded into memory by the CPU's runner; nothing of it
// runs on the host.
uint16_t PcDos::run_x86_file(int fd, const std::string& host_path, const std::string& dos_path,
                             const std::string& tail) {
  UniqueFd own;
  if (fd < 0) {
    own = UniqueFd(::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!own.valid()) throw DosError(dos_code::access_denied);
    fd = own.get();
  }
  std::vector<uint8_t> image;
  uint8_t chunk[16384];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw DosError(dos_code::access_denied);
    if (n == 0) break;
    image.insert(image.end(), chunk, chunk + n);
    at += n;
    if (image.size() > max_x86_program_bytes) throw DosError(dos_code::not_enough_memory);
  }
  if (on_call) on_call();
  return runner_.run_x86(image, dos_path, tail);
}

}  // namespace platform::pc
