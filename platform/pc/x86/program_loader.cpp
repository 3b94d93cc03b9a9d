/*
 * Builds a runnable DOS program in real-mode memory from a file image and returns its start
 * registers. load_program takes the environment block first, then one block for PSP and image,
 * fills in both, applies an .EXE's relocations and sets the registers; a throw after the first
 * allocation frees what was taken. load_overlay shares the header reader but allocates nothing and
 * writes straight into the caller's memory. Both know an .EXE by the image's first two bytes,
 * whatever its name.
 */
#include "platform/pc/x86/program_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"

namespace platform::pc {
namespace {

constexpr uint16_t psp_paragraphs = 0x10;
constexpr uint32_t com_max_bytes = 0xFF00 - 2;  // the image, and a word of stack below 64 KB

// A little-endian word; one that runs past the end reads as 0, so the relocation loops check the
// size themselves.
uint16_t word_at(std::span<const uint8_t> b, std::size_t at) {
  return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

struct MzHeader {
  uint32_t load_bytes = 0, header_bytes = 0;
  uint16_t relocations = 0, relocation_table = 0, min_alloc = 0, max_alloc = 0, ss = 0, sp = 0, ip = 0, cs = 0;
};

MzHeader read_mz(std::span<const uint8_t> image) {
  if (image.size() < 0x1C) throw DosError(dos_code::bad_format);
  MzHeader h;
  const uint16_t last_page = word_at(image, 2), pages = word_at(image, 4);
  h.relocations = word_at(image, 6);
  h.header_bytes = uint32_t{word_at(image, 8)} * 16;
  h.min_alloc = word_at(image, 0x0A);
  h.max_alloc = word_at(image, 0x0C);
  h.ss = word_at(image, 0x0E);
  h.sp = word_at(image, 0x10);
  h.ip = word_at(image, 0x14);
  h.cs = word_at(image, 0x16);
  h.relocation_table = word_at(image, 0x18);
  uint32_t file_bytes = uint32_t{pages} * 512;
  // The last page may be part full: with 3 pages and 50h in last_page the file counts 1536 - (512
  // - 80) = 1104 bytes. A last_page of 0 means a full one.
  if (last_page != 0 && pages > 0) file_bytes -= 512 - (last_page & 0x1FF);
  // Data appended after the counted pages is not loaded, and a file shorter than its header claims
  // is loaded as far as it goes.
  file_bytes = std::min<uint32_t>(file_bytes, static_cast<uint32_t>(image.size()));
  if (h.header_bytes > file_bytes) throw DosError(dos_code::bad_format);
  h.load_bytes = file_bytes - h.header_bytes;
  return h;
}

void write16(uint8_t* memory, uint32_t at, uint16_t v) {
  memory[at] = static_cast<uint8_t>(v);
  memory[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The environment strings, a word of 1, and the program's path.
std::vector<uint8_t> environment_block(std::span<const uint8_t> strings, const std::string& dos_path) {
  std::vector<uint8_t> block(strings.begin(), strings.end());
  // A block that does not end in two NULs is ended here.
  while (block.size() < 2 || block[block.size() - 1] != 0 || block[block.size() - 2] != 0) block.push_back(0);
  if (block.size() == 2) block.pop_back();  // an empty list is one NUL
  block.push_back(1);
  block.push_back(0);
  block.insert(block.end(), dos_path.begin(), dos_path.end());
  block.push_back(0);
  return block;
}

void write_psp(uint8_t* memory, uint16_t psp, uint16_t end_segment, uint16_t environment, uint16_t parent,
               const std::string& tail) {
  uint8_t* p = memory + (uint32_t{psp} << 4);
  std::memset(p, 0, 0x100);
  p[0] = 0xCD, p[1] = 0x20;  // INT 20h: a RET from a .COM ends it here
  write16(p, psp::top_of_memory, end_segment);
  p[5] = 0xCB;  // the CP/M entry: a RETF, never used by programs of this age
  std::memcpy(p + psp::terminate_vector, memory + 0x22 * 4, 12);  // INT 22h-24h as they are
  write16(p, psp::parent, parent);
  std::memset(p + psp::handles, 0xFF, psp::handle_slots);
  write16(p, psp::environment, environment);
  write16(p, psp::handle_count, psp::handle_slots);
  write16(p, psp::handle_pointer, psp::handles);
  write16(p, psp::handle_pointer + 2, psp);
  write16(p, 0x38, 0xFFFF);
  write16(p, 0x3A, 0xFFFF);
  p[0x50] = 0xCD, p[0x51] = 0x21, p[0x52] = 0xCB;  // the far call into DOS
  std::memset(p + 0x5D, ' ', 11);
  std::memset(p + 0x6D, ' ', 11);
  // At most 126 characters: with the count at 80h they fill 81h to FEh, and the CR lands on FFh,
  // the PSP's last byte.
  const std::size_t n = std::min<std::size_t>(tail.size(), 126);
  p[psp::tail] = static_cast<uint8_t>(n);
  std::memcpy(p + psp::tail + 1, tail.data(), n);
  p[psp::tail + 1 + n] = '\r';
}

}  // namespace

LoadedProgram load_program(DosMemory& memory, std::span<const uint8_t> image, const std::string& dos_path,
                           const std::string& tail, std::span<const uint8_t> environment, uint16_t parent_psp) {
  const bool mz = image.size() >= 2 && ((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'));
  MzHeader h;
  uint32_t code_bytes = static_cast<uint32_t>(image.size());
  if (mz) {
    h = read_mz(image);
    code_bytes = h.load_bytes;
  } else if (code_bytes > com_max_bytes) {
    throw DosError(dos_code::not_enough_memory);
  }
  const std::vector<uint8_t> env = environment_block(environment, dos_path);
  if (env.size() > 0x8000) throw DosError(dos_code::not_enough_memory);
  const auto env_paragraphs = static_cast<uint16_t>((env.size() + 15) / 16);
  // The environment goes first, so that a .COM, which takes the largest free block, cannot leave
  // it without room. FFFFh serves as the owner until the PSP's segment is known, and the catch
  // below frees by it.
  const uint16_t env_segment = memory.allocate(env_paragraphs, 0xFFFF);
  uint16_t psp_segment = 0;
  try {
    const uint32_t image_paragraphs = (code_bytes + 15) / 16;
    // A .COM gets all there is; it needs its image, the PSP and a little stack.
    const uint32_t need = psp_paragraphs + image_paragraphs + (mz ? h.min_alloc : 0x10);
    // An .EXE of 1000 bytes takes 63 paragraphs; with a min_alloc of 20h it needs 16 + 63 + 32 =
    // 111. A max_alloc of FFFFh brings the sum past 16 bits, hence the 32-bit arithmetic and the
    // cut to the largest free block in size.
    const uint32_t want = mz ? psp_paragraphs + image_paragraphs + h.max_alloc : 0xFFFF;
    const uint16_t largest = memory.largest_free();
    if (need > largest || need > 0xFFFF) throw DosError(dos_code::not_enough_memory);
    const auto size = static_cast<uint16_t>(std::min<uint32_t>({want, largest, 0xFFFF}));
    psp_segment = memory.allocate(size, 0xFFFF);
    memory.set_owner(psp_segment, psp_segment);
    memory.set_owner(env_segment, psp_segment);
    const std::size_t slash = dos_path.find_last_of("\\:");
    std::string name = dos_path.substr(slash == std::string::npos ? 0 : slash + 1);
    // C:\GAMES\PLAY.EXE gives the owner name PLAY.
    name = name.substr(0, name.find('.'));
    memory.set_owner_name(psp_segment, name);
    uint8_t* bytes = memory.bytes();
    std::memcpy(bytes + (uint32_t{env_segment} << 4), env.data(), env.size());
    const auto end_segment = static_cast<uint16_t>(psp_segment + size);
    write_psp(bytes, psp_segment, end_segment, env_segment, parent_psp, tail);

    LoadedProgram loaded;
    loaded.psp = psp_segment;
    loaded.environment = env_segment;
    Registers& r = loaded.start;
    r.ds = r.es = psp_segment;
    const auto load_segment = static_cast<uint16_t>(psp_segment + psp_paragraphs);
    if (mz) {
      std::memcpy(bytes + (uint32_t{load_segment} << 4), image.data() + h.header_bytes, code_bytes);
      for (uint32_t i = 0; i < h.relocations; ++i) {
        const std::size_t at = std::size_t{h.relocation_table} + i * 4;
        if (at + 4 > image.size()) throw DosError(dos_code::bad_format);
        // An entry is an offset, then a segment counted from the image's start: offset 0005h,
        // segment 0020h and a load segment of 1010h give (1030h << 4) + 5 = 10305h.
        const uint32_t place = (uint32_t{static_cast<uint16_t>(load_segment + word_at(image, at + 2))} << 4) + word_at(image, at);
        if (place + 2 > (uint32_t{end_segment} << 4)) throw DosError(dos_code::bad_format);
        // The word in the image is a segment as if the image began at segment 0; adding the load
        // segment makes it real.
        write16(bytes, place, static_cast<uint16_t>(bytes[place] + (bytes[place + 1] << 8) + load_segment));
      }
      // The sum wraps at 16 bits: a header CS of FFF0h gives the PSP's own segment, since
      // load_segment is 10h above it.
      r.cs = static_cast<uint16_t>(load_segment + h.cs);
      r.ip = h.ip;
      r.ss = static_cast<uint16_t>(load_segment + h.ss);
      r.sp = h.sp;
    } else {
      std::memcpy(bytes + (uint32_t{psp_segment} << 4) + 0x100, image.data(), code_bytes);
      r.cs = r.ss = psp_segment;
      r.ip = 0x100;
      // The stack at the top of the segment (or of the block, when that is smaller),
      // with a zero word on it: a RET goes to PSP:0000.
      const uint32_t top = std::min<uint32_t>(uint32_t{size} * 16, 0x10000);
      // A block of 0800h paragraphs gives a top of 8000h and SP 7FFEh; from 1000h paragraphs up SP
      // is FFFEh.
      r.sp = static_cast<uint16_t>(top - 2);
      write16(bytes, (uint32_t{psp_segment} << 4) + r.sp, 0);
    }
    r.ax = r.bx = 0;
    r.cx = 0x00FF;
    r.dx = psp_segment;
    r.si = r.ip;
    r.di = r.sp;
    r.bp = 0x091C;
    return loaded;
  } catch (...) {
    // A throw before set_owner leaves the blocks under FFFFh, a later one under the PSP, so both
    // owners are freed.
    memory.free_owned_by(0xFFFF);
    if (psp_segment) memory.free_owned_by(psp_segment);
    throw;
  }
}

void load_overlay(std::span<uint8_t> memory, std::span<const uint8_t> image, uint16_t segment, uint16_t factor) {
  const bool mz = image.size() >= 2 && ((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'));
  MzHeader h;
  std::span<const uint8_t> code = image;
  if (mz) {
    h = read_mz(image);
    code = image.subspan(h.header_bytes, h.load_bytes);
  }
  const uint32_t at = uint32_t{segment} << 4;
  if (at + code.size() > memory.size()) throw DosError(dos_code::not_enough_memory);
  // Relocations are checked before anything is written: a damaged header changes nothing.
  std::vector<uint32_t> places;
  for (uint32_t i = 0; mz && i < h.relocations; ++i) {
    const std::size_t entry = std::size_t{h.relocation_table} + i * 4;
    if (entry + 4 > image.size()) throw DosError(dos_code::bad_format);
    const uint32_t place = (uint32_t{word_at(image, entry + 2)} << 4) + word_at(image, entry);
    // Places count from the image's start here, so the bound is the code's size, with both bytes
    // of the word inside it.
    if (place + 2 > code.size()) throw DosError(dos_code::bad_format);
    places.push_back(at + place);
  }
  std::copy(code.begin(), code.end(), memory.begin() + at);
  // The copy comes first, since each relocation adds to the word already in memory; factor need
  // not equal segment.
  for (const uint32_t place : places)
    write16(memory.data(), place, static_cast<uint16_t>(memory[place] + (memory[place + 1] << 8) + factor));
}

}  // namespace platform::pc
