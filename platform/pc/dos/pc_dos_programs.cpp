// The PC's DOS: standard output, memory, the data segment and load-and-execute.
#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/dos_error.h"

namespace platform::pc {

void PcDos::write_stdout(std::string_view text) {
  for (char c : text) video_.teletype(static_cast<uint8_t>(c));
  if (on_call) on_call();
}

uint16_t PcDos::largest_free_block() {
  const uint32_t used = parents_paragraphs_ + own_paragraphs_;
  return static_cast<uint16_t>(std::min<uint32_t>(total_paragraphs_ > used ? total_paragraphs_ - used : 0, 0xFFFF));
}

uint16_t PcDos::own_block_limit() {
  const uint32_t limit = total_paragraphs_ > parents_paragraphs_ ? total_paragraphs_ - parents_paragraphs_ : 0;
  return static_cast<uint16_t>(std::min<uint32_t>(limit, 0xFFFF));
}

void PcDos::resize_own_block(uint16_t paragraphs) {
  if (paragraphs > own_block_limit()) throw DosError(dos_code::not_enough_memory);
  own_paragraphs_ = paragraphs;
}

DataSegment PcDos::data_segment(std::size_t bytes) {
  // No shared object to be had is the host's refusal, not a want of memory.
  if (!data_segment_.made() && !data_segment_.create(bytes)) {
    note_failure("no shared memory object could be made for the data segment: " + data_segment_.failure());
    throw DosError(dos_code::access_denied);
  }
  if (data_segment_.bytes().size() < bytes) throw DosError(dos_code::not_enough_memory);
  return DataSegment{data_segment_.segment(), data_segment_.bytes()};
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

PcDos::ChildMemory::ChildMemory(PcDos& dos) : dos_(dos), parents_(dos.parents_paragraphs_), own_(dos.own_paragraphs_) {
  dos.parents_paragraphs_ += dos.own_paragraphs_;
  dos.own_paragraphs_ = child_need_paragraphs;
}

PcDos::ChildMemory::~ChildMemory() {
  dos_.parents_paragraphs_ = parents_;
  dos_.own_paragraphs_ = own_;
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
  if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
  const ChildMemory frame(*this);
  const auto builtin = builtin_drive_ && p.drive == *builtin_drive_ ? builtin::find_builtin(p.parts.back()) : std::nullopt;
  if (builtin) {
    child_return_code_ = runner_.run_builtin(*builtin, tail);
    return static_cast<uint8_t>(child_return_code_ & 0xFF);
  }
  const ProgramFile file = on_volume(p.drive, false, [&](DriveVolume& v) { return v.program_file(p.parts); });
  HostProgram start;
  start.program = file.program;
  start.program_fd = file.program_fd.get();
  start.dos_path = std::string(1, static_cast<char>('A' + p.drive)) + ":";
  for (const auto& part : p.parts) start.dos_path += "\\" + part;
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

}  // namespace platform::pc
