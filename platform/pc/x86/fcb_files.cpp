/*
 * Carries out FCB calls on DOS handles while the state of each FCB stays in the program's own
 * memory. call() decodes the FCB at DS:DX, runs one function and puts its outcome, or a DosError
 * thrown on the way, into AL. Opening and starting a search take a number from one shared counter
 * and write it into the FCB; later calls look it up in open_ or finds_. Record positions are read
 * from the FCB at each transfer, so a program may change them between calls.
 */
#include "platform/pc/x86/fcb_files.h"

#include <algorithm>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_handle.h"

namespace platform::pc {
namespace {

constexpr uint8_t done = 0x00, failed = 0xFF;
// Reads at the end and writes to a full disk share 01h, which lets call() answer a DosError from
// either with one value.
constexpr uint8_t end_of_file = 0x01, disk_full = 0x01, segment_wrap = 0x02, partial_record = 0x03;
constexpr uint32_t most_moved = 0x10000;  // what one DTA segment holds
constexpr uint8_t open_mark = 0xC5, find_mark = 0xC6;  // at 18h of an FCB of ours
constexpr std::size_t kept = 64;                       // open FCBs and searches; the oldest go first
constexpr uint16_t default_record = 0x80;

// The 11 bytes of an FCB name from "NAME.EXT", blank-filled.
std::string eleven(const std::string& name) {
  // Starting from eleven blanks pads both parts: "README.TXT" becomes README, two blanks, TXT.
  // Longer parts are cut at 8 and 3 characters.
  std::string out(11, ' ');
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), out.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), out.begin() + 8);
  return out;
}

// Undoes the padding for a path; without an extension no dot is added.
std::string dotted(const std::string& eleven_bytes) {
  std::string base = eleven_bytes.substr(0, 8), ext = eleven_bytes.substr(8, 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// The map is ordered by number, so the lowest goes first. Entries are just erased, which suits
// searches; open_ must also close its handles and is trimmed in open().
template <class Map>
void keep_few(Map& map) {
  while (map.size() > kept) map.erase(map.begin());
}

}  // namespace

// An FCB in memory: the standard part at `at`, an extended one's attribute before it.
struct FcbFiles::Fcb {
  RealModeMemory& m;
  uint32_t at = 0;
  uint32_t header = 0;  // of an extended FCB: where its FFh is
  bool extended = false;
  uint8_t attr = 0;

  uint8_t drive() const { return m.read8(at); }
  // Offset 1 is the FCB's own name; rename passes 11h for the new one.
  std::string name(uint32_t offset = 1) const {
    std::string s;
    for (uint32_t i = 0; i < 11; ++i) s += static_cast<char>(m.read8(at + offset + i));
    return s;
  }
  uint16_t record_size() const { return m.read16(at + 0x0E); }
  // A block holds 128 records: block 2, record 5 is 2 * 128 + 5 = 261. set_current splits a number
  // back the same way.
  uint32_t current() const { return uint32_t{m.read16(at + 0x0C)} * 128 + m.read8(at + 0x20); }
  void set_current(uint32_t record) {
    m.write16(at + 0x0C, static_cast<uint16_t>(record / 128));
    m.write8(at + 0x20, static_cast<uint8_t>(record % 128));
  }
  // Four bytes of random record for records under 64 bytes, three for larger ones.
  uint32_t random() const {
    const uint32_t v = m.read16(at + 0x21) | (uint32_t{m.read16(at + 0x23)} << 16);
    return record_size() < 64 ? v : v & 0xFFFFFF;
  }
  // Byte 24h belongs to the number only for records under 64 bytes; otherwise it keeps what the
  // program has there.
  void set_random(uint32_t record) {
    m.write16(at + 0x21, static_cast<uint16_t>(record));
    m.write8(at + 0x23, static_cast<uint8_t>(record >> 16));
    if (record_size() < 64) m.write8(at + 0x24, static_cast<uint8_t>(record >> 24));
  }
  uint32_t size() const { return m.read16(at + 0x10) | (uint32_t{m.read16(at + 0x12)} << 16); }
  void set_size(uint32_t bytes) {
    m.write16(at + 0x10, static_cast<uint16_t>(bytes));
    m.write16(at + 0x12, static_cast<uint16_t>(bytes >> 16));
  }
  // Gives 0 when the mark differs. Neither map holds a key 0, because next_id_ starts at 1 and
  // skips 0 when it wraps, so such an FCB is simply not found.
  uint32_t id(uint8_t mark) const {
    if (m.read8(at + 0x18) != mark) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t{m.read8(at + 0x19 + i)} << (8 * i);
    return v;
  }
  void set_id(uint8_t mark, uint32_t v) {
    m.write8(at + 0x18, mark);
    for (uint32_t i = 0; i < 4; ++i) m.write8(at + 0x19 + i, static_cast<uint8_t>(v >> (8 * i)));
  }
};

// Closing goes through dos_, so the Dos object must outlive this one.
FcbFiles::~FcbFiles() { close_all(); }

bool FcbFiles::is_fcb_function(uint8_t f) {
  return (f >= 0x0F && f <= 0x17) || (f >= 0x21 && f <= 0x24) || f == 0x27 || f == 0x28;
}

void FcbFiles::close_all() {
  for (auto& [id, handle] : open_) close_quietly(dos_, handle);
  open_.clear();
  finds_.clear();
}

int FcbFiles::handle_of(const Fcb& f) const {
  const auto it = open_.find(f.id(open_mark));
  return it == open_.end() ? -1 : it->second;
}

// The FCB's drive and name as a path DOS takes: "C:NAME.EXT", wildcards kept.
static std::string path_of(Dos& dos, uint8_t drive, const std::string& eleven_bytes) {
  // An FCB counts drives from 1, with 0 for the current one, while DOS counts from 0: byte 3 gives
  // 2 and so "C:". No directory is added, so the name is looked up in that drive's current
  // directory.
  const uint8_t d = drive == 0 ? dos.current_drive() : static_cast<uint8_t>(drive - 1);
  return std::string(1, static_cast<char>('A' + d)) + ":" + dotted(eleven_bytes);
}

uint8_t FcbFiles::open(Fcb& f, bool create) {
  const std::string name = f.name();
  // One FCB stands for one open file, so a wildcard name is refused.
  if (name.find('?') != std::string::npos) return failed;
  const std::string path = path_of(dos_, f.drive(), name);
  int h = -1;
  try {
    h = create ? dos_.create(path, static_cast<uint8_t>(f.attr & ~file_attr::volume & ~file_attr::directory))
               : dos_.open(path, OpenMode{Access::read_write});
  } catch (const DosError& e) {
    // Only a refused access to an existing file gets a second try; if that throws too, call()
    // answers FFh.
    if (create || e.code() != dos_code::access_denied) return failed;
    h = dos_.open(path, OpenMode{Access::read});  // a read-only file opens for reading
  }
  uint32_t size = 0;
  DosStamp stamp;
  try {
    // The handle is not in open_ yet, so a failure here has to close it on the spot.
    size = dos_.seek(h, 0, SeekFrom::end);
    dos_.seek(h, 0, SeekFrom::start);
    stamp = dos_.file_stamp(h);
  } catch (const DosError&) {
    dos_.close(h);
    return failed;
  }
  // Storing the real drive keeps the FCB naming the same drive after the current one changes.
  if (f.drive() == 0) f.m.write8(f.at, static_cast<uint8_t>(dos_.current_drive() + 1));
  // Only the block number is reset; the record fields at 20h and 21h stay as the program left
  // them. A program that wants another record size must set it after opening.
  f.m.write16(f.at + 0x0C, 0);
  f.m.write16(f.at + 0x0E, default_record);
  f.set_size(size);
  f.m.write16(f.at + 0x14, stamp.date);
  f.m.write16(f.at + 0x16, stamp.time);
  const uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  open_[id] = h;
  // An FCB whose entry is dropped still holds its number, but the lookup fails: its reads then
  // return 01h and its close FFh.
  while (open_.size() > kept) {
    close_quietly(dos_, open_.begin()->second);
    open_.erase(open_.begin());
  }
  f.set_id(open_mark, id);
  return done;
}

uint8_t FcbFiles::close(Fcb& f) {
  const auto it = open_.find(f.id(open_mark));
  if (it == open_.end()) return failed;
  const int h = it->second;
  // The entry and the mark go before dos_.close, so even if that throws, the FCB no longer leads
  // to the old handle number.
  open_.erase(it);
  f.m.write8(f.at + 0x18, 0);
  dos_.close(h);
  return done;
}

// The DTA gets an unopened FCB of the entry: its drive and name, then the rest of the
// directory entry (attribute, time, date, size); behind FFh and the attribute for an
// extended search.
uint8_t FcbFiles::find(Fcb& f, uint32_t dta, bool first) {
  FindEntry e;
  if (first) {
    // A standard FCB has no attribute byte, so it searches with mask 0.
    const uint8_t mask = f.extended ? f.attr : uint8_t{0};
    FindState state;
    e = dos_.find_first(path_of(dos_, f.drive(), f.name()), mask, state);
    const uint32_t id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    finds_[id] = std::move(state);
    keep_few(finds_);
    f.set_id(find_mark, id);
  } else {
    const auto it = finds_.find(f.id(find_mark));
    if (it == finds_.end()) return failed;
    // When find_next throws, call() answers FFh and the DTA has not been touched.
    e = dos_.find_next(it->second);
  }
  uint32_t out = dta;
  // The seven bytes have the form call() recognises as an extended FCB. Moving out past them keeps
  // the offsets below the same for both kinds.
  if (f.extended) {
    memory_.write8(out, 0xFF);
    for (uint32_t i = 1; i < 6; ++i) memory_.write8(out + i, 0);
    memory_.write8(out + 6, e.attr);
    out += 7;
  }
  const uint8_t drive = f.drive() == 0 ? static_cast<uint8_t>(dos_.current_drive() + 1) : f.drive();
  memory_.write8(out, drive);
  const std::string name = eleven(e.name);
  for (uint32_t i = 0; i < 11; ++i) memory_.write8(out + 1 + i, static_cast<uint8_t>(name[i]));
  memory_.write8(out + 0x0C, e.attr);
  for (uint32_t i = 0x0D; i < 0x17; ++i) memory_.write8(out + i, 0);
  memory_.write16(out + 0x17, e.stamp.time);
  memory_.write16(out + 0x19, e.stamp.date);
  memory_.write16(out + 0x1B, 0);
  memory_.write16(out + 0x1D, static_cast<uint16_t>(e.size));
  memory_.write16(out + 0x1F, static_cast<uint16_t>(e.size >> 16));
  return done;
}

uint8_t FcbFiles::remove(const Fcb& f) {
  FindState state;
  std::vector<std::string> names;
  try {
    // Names are collected before the first delete, so deleting cannot disturb the running search.
    // A DosError ends the collecting but keeps the names already found.
    names.push_back(dos_.find_first(path_of(dos_, f.drive(), f.name()), 0, state).name);
    while (state.more()) names.push_back(dos_.find_next(state).name);
  } catch (const DosError&) {
  }
  bool any = false;
  for (const auto& n : names) {
    // A file that cannot be deleted does not stop the others; one success is enough for 00h.
    try {
      dos_.delete_file(path_of(dos_, f.drive(), eleven(n)));
      any = true;
    } catch (const DosError&) {
    }
  }
  return any ? done : failed;
}

// The new name at 11h; a '?' there keeps the old name's character.
uint8_t FcbFiles::rename(const Fcb& f) {
  const std::string to = f.name(0x11);
  FindState state;
  std::vector<std::string> names;
  try {
    names.push_back(dos_.find_first(path_of(dos_, f.drive(), f.name()), 0, state).name);
    while (state.more()) names.push_back(dos_.find_next(state).name);
  } catch (const DosError&) {
    return failed;
  }
  for (const auto& n : names) {
    const std::string from = eleven(n);
    std::string target = to;
    // With a new name of eight '?' and BAK, README.TXT becomes README.BAK, its padding blanks kept
    // as well.
    for (std::size_t i = 0; i < 11; ++i)
      if (target[i] == '?') target[i] = from[i];
    try {
      dos_.rename_file(path_of(dos_, f.drive(), from), path_of(dos_, f.drive(), target));
    } catch (const DosError&) {
      // The first failure ends the call; files renamed before it keep their new names.
      return failed;
    }
  }
  return done;
}

uint8_t FcbFiles::file_size(Fcb& f) {
  const std::string name = f.name();
  if (name.find('?') != std::string::npos) return failed;
  int h = -1;
  try {
    h = dos_.open(path_of(dos_, f.drive(), name), OpenMode{Access::read});
  } catch (const DosError&) {
    return failed;
  }
  const DosHandle file(dos_, h);
  const uint32_t size = dos_.seek(h, 0, SeekFrom::end);
  const uint32_t record = f.record_size() == 0 ? default_record : f.record_size();
  // A partial last record counts as one: 300 bytes in 128-byte records give 2 + 1 = 3.
  f.set_random(size / record + (size % record != 0 ? 1 : 0));
  return done;
}

uint8_t FcbFiles::read_records(Fcb& f, uint32_t dta, uint32_t record, uint16_t count, uint16_t& records) {
  records = 0;
  const int h = handle_of(f);
  if (h < 0) return end_of_file;
  // A record size of 0 would divide by zero below, so the default is stored in the FCB, where the
  // program sees it too.
  if (f.record_size() == 0) f.m.write16(f.at + 0x0E, default_record);
  const uint32_t size = f.record_size();
  // Both factors are under 65536, so the product fits 32 bits. 512 records of 128 bytes make
  // exactly 10000h and pass; 513 return 02h with nothing moved.
  if (size * count > most_moved) return segment_wrap;
  std::vector<uint8_t> buffer(std::size_t{size} * count);
  dos_.seek(h, int64_t{record} * size, SeekFrom::start);
  const std::size_t n = buffer.empty() ? 0 : dos_.read(h, buffer);
  const std::size_t whole = n / size, rest = n % size;
  // If 300 bytes arrive for 128-byte records, whole is 2 and rest 44: 384 bytes go to the DTA, the
  // last 84 of them zeros, and records is 3.
  const std::size_t shown = (whole + (rest != 0 ? 1 : 0)) * size;
  for (std::size_t i = 0; i < shown; ++i) memory_.write8(dta + static_cast<uint32_t>(i), i < n ? buffer[i] : 0);
  records = static_cast<uint16_t>(whole + (rest != 0 ? 1 : 0));
  if (rest != 0) return partial_record;
  return whole < count ? end_of_file : done;
}

uint8_t FcbFiles::write_records(Fcb& f, uint32_t dta, uint32_t record, uint16_t count, uint16_t& records) {
  records = 0;
  const int h = handle_of(f);
  if (h < 0) return disk_full;
  if (f.record_size() == 0) f.m.write16(f.at + 0x0E, default_record);
  const uint32_t size = f.record_size();
  if (size * count > most_moved) return segment_wrap;
  std::vector<uint8_t> data(std::size_t{size} * count);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = memory_.read8(dta + static_cast<uint32_t>(i));
  if (count == 0) {
    // None: the file grows to end at the record. The PC's files are not cut shorter,
    // so a file longer than that stays as it is and the call says so.
    const uint32_t end = dos_.seek(h, 0, SeekFrom::end);
    // Record 2000000h of 128 bytes starts at 100000000h, which would wrap to 0 in 32 bits.
    const uint64_t want64 = uint64_t{record} * size;
    if (want64 > 0xFFFFFFFFu) return disk_full;
    const auto want = static_cast<uint32_t>(want64);
    if (want < end) return disk_full;
    const std::vector<uint8_t> zeros(most_moved, 0);
    // Writing continues from the end found above. Growing a 1000-byte file to record 10 of 128
    // bytes adds 1280 - 1000 = 280 zeros.
    for (uint32_t left = want - end; left > 0;) {
      const std::size_t n = dos_.write(h, std::span(zeros).first(std::min(left, most_moved)));
      if (n == 0) break;  // the disk is full
      left -= static_cast<uint32_t>(n);
    }
    // The size is asked of the file again, so after a full disk the FCB shows what was really
    // written.
    f.set_size(dos_.seek(h, 0, SeekFrom::end));
    return f.size() == want ? done : disk_full;
  }
  const uint32_t at = dos_.seek(h, int64_t{record} * size, SeekFrom::start);
  const std::size_t n = dos_.write(h, data);
  // Rewriting a record in the middle leaves the size alone; only a write past the end raises it.
  f.set_size(std::max<uint32_t>(f.size(), at + static_cast<uint32_t>(n)));
  // Only whole records count: 200 of 256 bytes written in 128-byte records give 1 record and 01h.
  records = static_cast<uint16_t>(n / size);
  return n < data.size() ? disk_full : done;
}

void FcbFiles::call(Registers& r, uint32_t dta) {
  const uint8_t function = r.ah();
  Fcb f{memory_, RealModeMemory::linear(r.ds, r.dx)};
  // FFh in place of a drive marks an extended FCB. Moving at to the standard part lets everything
  // else use one set of offsets.
  if (memory_.read8(f.at) == 0xFF) {
    f.extended = true;
    f.header = f.at;
    f.attr = memory_.read8(f.at + 6);
    f.at += 7;
  }
  uint8_t result = failed;
  // These functions build a path from the drive byte, and path_of would turn 27 and above into
  // characters past 'Z'.
  const bool named = function == 0x0F || function == 0x11 || function == 0x13 || function == 0x16 ||
                     function == 0x17 || function == 0x23;
  if (named && f.drive() > 26) {  // no such drive letter
    r.set_al(failed);
    return;
  }
  try {
    switch (function) {
      case 0x0F: result = open(f, false); break;
      case 0x10: result = close(f); break;
      case 0x11: result = find(f, dta, true); break;
      case 0x12: result = find(f, dta, false); break;
      case 0x13: result = remove(f); break;
      case 0x16: result = open(f, true); break;
      case 0x17: result = rename(f); break;
      case 0x23: result = file_size(f); break;
      case 0x24: f.set_random(f.current()); result = done; break;
      case 0x14: case 0x15: {
        uint16_t records = 0;
        const uint32_t at = f.current();
        result = function == 0x14 ? read_records(f, dta, at, 1, records) : write_records(f, dta, at, 1, records);
        // The position moves by what was transferred: a failed call stays on its record, a partial
        // read counts as one and moves on.
        f.set_current(at + records);
        break;
      }
      case 0x21: case 0x22: {
        uint16_t records = 0;
        const uint32_t at = f.random();
        // The sequential position is set to this record but not advanced, so a sequential call
        // that follows transfers the same record.
        f.set_current(at);
        result = function == 0x21 ? read_records(f, dta, at, 1, records) : write_records(f, dta, at, 1, records);
        break;
      }
      case 0x27: case 0x28: {
        uint16_t records = 0;
        const uint32_t at = f.random();
        result = function == 0x27 ? read_records(f, dta, at, r.cx, records) : write_records(f, dta, at, r.cx, records);
        // CX returns the records moved, and both positions step past them: 3 records from random
        // record 10 leave both at 13.
        r.cx = records;
        f.set_random(at + records);
        f.set_current(at + records);
        break;
      }
      default: break;
    }
  } catch (const DosError&) {
    result = function == 0x14 || function == 0x15 || function >= 0x21 ? uint8_t{0x01} : failed;
  }
  r.set_al(result);
}

}  // namespace platform::pc
