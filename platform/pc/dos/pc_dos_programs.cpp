// The PC's DOS: standard output, memory, the data segment and load-and-execute.
#include "platform/pc/dos/pc_dos.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/dos_error.h"
#include "platform/pc/host/beneath.h"
#include "platform/pc/volume/host_fs.h"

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
  if (!data_segment_.made() && !data_segment_.create(bytes)) throw DosError(dos_code::not_enough_memory);
  if (data_segment_.bytes().size() < bytes) throw DosError(dos_code::not_enough_memory);
  return DataSegment{data_segment_.segment(), data_segment_.bytes()};
}

namespace {

// folder / rel as a plain string: no path parsed into its parts.
std::string joined(const std::filesystem::path& folder, const std::string& rel) {
  std::string whole = folder.native();
  if (!whole.empty() && whole.back() != '/' && !rel.empty()) whole += '/';
  whole += rel;
  return whole;
}

}  // namespace

// The host program and the working folder as they are now beneath the drive, handed
// on open: the child starts through them and no path is resolved again, so nothing
// outside the drive can be reached through a link changed in between.
uint16_t PcDos::start_host(const Resolved& program, const std::string& tail) {
  const Resolved here = resolve(".", false);
  const std::filesystem::path& folder = drives_.find(program.drive)->medium()->folder;
  const std::string rel = program.rel();
  UniqueFd file(open_beneath(program.root_fd, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  HostProgram start;
  start.program = file.valid() ? joined(folder, rel) : host_path(program).string();
  start.program_fd = file.get();
  start.dos_path = std::string(1, static_cast<char>('A' + program.drive)) + ":";
  for (const auto& part : program.parts) start.dos_path += "\\" + part;
  const std::string here_rel = here.rel();
  const UniqueFd working(open_beneath(here.root_fd, here_rel, O_PATH | O_DIRECTORY));
  // The child changes to the folder by its descriptor; the path is for a start without one.
  if (!working.valid()) start.working_folder = host_path(here);
  start.folder_fd = working.get();
  return run_host_child(start, tail);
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
  folder_index_.others_at_work();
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

uint8_t PcDos::load_and_run(const std::string& program, const std::string& tail) {
  child_return_code_ = 0;
  if (on_image(program)) {
    child_return_code_ = image_exec(program, tail);
    return static_cast<uint8_t>(child_return_code_ & 0xFF);
  }
  Resolved r = resolve(program, false);
  if (!r.exists() || r.parts.empty()) throw DosError(dos_code::file_not_found);
  if (r.is_directory()) throw DosError(dos_code::access_denied);
  if (largest_free_block() < child_need_paragraphs) throw DosError(dos_code::not_enough_memory);
  const ChildMemory frame(*this);
  const auto builtin = builtin_drive_ && r.drive == *builtin_drive_ ? builtin::find_builtin(r.parts.back()) : std::nullopt;
  child_return_code_ = builtin ? runner_.run_builtin(*builtin, tail) : start_host(r, tail);
  return static_cast<uint8_t>(child_return_code_ & 0xFF);
}

}  // namespace platform::pc
