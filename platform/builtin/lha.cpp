// LHA.EXE on drive Z:: "x ARCHIVE DEST\ -m -c" unpacks an LHA archive with
// liblhasa, reading and writing through DOS like any DOS program. Every member that
// would land outside DEST is refused, and a member that fails its check leaves no
// partial file: it is written without a name (or under a temporary one) and named when whole.
#include <lhasa.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/builtin/builtin.h"
#include "platform/builtin/lha_checks.h"
#include "platform/builtin/macbinary.h"
#include "platform/dos_error.h"
#include "platform/file_into_place.h"

namespace platform::builtin {
namespace {

// The member's work file: the first free name of LHA$$$.TMP, LHA$$$01.TMP ... LHA$$$99.TMP,
// made where no file is (never over one of the user's).
std::string temp_name(int n) {
  if (n == 0) return "LHA$$$.TMP";
  return std::string("LHA$$$") + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10) + ".TMP";
}
constexpr int temp_names = 100;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

DosStamp stamp_of(unsigned int unix_time) {
  std::time_t t = unix_time;
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  return DosStamp{static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday),
                  static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2))};
}

// The archive is read through DOS in large pieces (liblhasa asks for a header's bytes
// a few at a time); the reader counts what it takes.
struct ArchiveInput {
  Dos* dos = nullptr;
  int handle = -1;
  uint64_t consumed = 0;
  uint64_t size = 0;
  std::vector<uint8_t> ahead = std::vector<uint8_t>(64 * 1024);
  std::size_t at = 0, held = 0;  // what of ahead is read and not yet taken
  // Of the current member's data: what is left, and what the member's decoder took
  // (the reader skips the member's whole data when it goes on to the next header).
  uint64_t member_left = 0, member_taken = 0;
};

int input_read(void* handle, void* buf, size_t len) {
  auto* in = static_cast<ArchiveInput*>(handle);
  // Whole requests, as a file read gives them: short only at the end.
  std::size_t done = 0;
  try {
    while (done < len) {
      if (in->at == in->held) {
        in->at = 0;
        in->held = in->dos->read(in->handle, std::span(in->ahead.data(), in->ahead.size()));
        if (in->held == 0) break;
      }
      const std::size_t n = std::min(len - done, in->held - in->at);
      std::copy_n(in->ahead.data() + in->at, n, static_cast<uint8_t*>(buf) + done);
      in->at += n;
      done += n;
    }
  } catch (const DosError&) {
    if (done == 0) return -1;
  }
  in->consumed += done;
  return static_cast<int>(done);
}

// A skip past the end fails at once (a lying length would otherwise be read out a
// byte at a time, and liblhasa's own fallback never stops at the end).
int input_skip(void* handle, size_t bytes) {
  auto* in = static_cast<ArchiveInput*>(handle);
  const std::size_t taken = static_cast<std::size_t>(std::min<uint64_t>(bytes, in->member_taken));
  in->member_taken = 0;
  bytes -= taken;
  if (bytes > in->size - std::min(in->size, in->consumed)) return 0;
  const std::size_t buffered = std::min(bytes, in->held - in->at);
  if (buffered < bytes) {
    try {
      in->dos->seek(in->handle, static_cast<int64_t>(bytes - buffered), SeekFrom::current);
    } catch (const DosError&) {
      return 0;
    }
    in->at = in->held = 0;
  } else {
    in->at += buffered;
  }
  in->consumed += bytes;
  return 1;
}

const LHAInputStreamType input_type = {input_read, input_skip, nullptr};

// The member's compressed data, for its decoder: what follows its header, up to its length.
size_t member_read(void* buf, size_t len, void* handle) {
  auto* in = static_cast<ArchiveInput*>(handle);
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(len, in->member_left));
  if (want == 0) return 0;
  const int got = input_read(in, buf, want);
  if (got <= 0) return 0;
  in->member_left -= static_cast<uint64_t>(got);
  in->member_taken += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

// The extended headers of a level-1 or level-2 header, as type and data.
std::vector<std::pair<uint8_t, std::string>> extended_headers(const LHAFileHeader& h) {
  std::vector<std::pair<uint8_t, std::string>> headers;
  const uint8_t* raw = h.raw_data;
  const std::size_t len = h.raw_data_len;
  if (!raw || len < 22) return headers;
  auto at16 = [&](std::size_t p) { return p + 1 < len ? static_cast<std::size_t>(raw[p] | (raw[p + 1] << 8)) : 0; };
  std::size_t size_at = 0;
  if (h.header_level == 1) size_at = 22 + raw[21] + 3;  // after the name, the CRC and the OS byte
  else if (h.header_level == 2) size_at = 24;
  if (!size_at) return headers;
  std::size_t size = at16(size_at);
  std::size_t p = size_at + 2;
  while (size >= 3 && p + size <= len) {
    headers.emplace_back(raw[p], std::string(reinterpret_cast<const char*>(raw + p + 1), size - 3));
    const std::size_t next = at16(p + size - 2);
    p += size;
    size = next;
  }
  return headers;
}

// A name field ends at a NUL: what follows is a comment (Amiga LHAs put one there).
std::string up_to_nul(std::string s) {
  s.resize(std::min(s.find('\0'), s.size()));
  return s;
}

// The member's name as the header stores it, directory part first, with 0FFh
// separators as "/". liblhasa quietly drops ".." from the names it gives, so the
// checks look at these bytes as well.
std::string raw_member_name(const LHAFileHeader& h) {
  const uint8_t* raw = h.raw_data;
  const std::size_t len = h.raw_data_len;
  if (!raw || len < 22) return "";
  std::string base, dir;
  if (h.header_level <= 1) {
    const std::size_t n = raw[21];
    if (22 + n <= len) base.assign(reinterpret_cast<const char*>(raw + 22), n);
  }
  for (const auto& [type, data] : extended_headers(h)) {
    if (type == 0x01) base = data;
    if (type == 0x02) dir = data;
  }
  base = up_to_nul(base);
  dir = up_to_nul(dir);
  std::string name = dir.empty() ? base : dir + "/" + base;
  for (char& c : name)
    if (static_cast<unsigned char>(c) == 0xFF) c = '/';
  return name;
}

// A member longer than a DOS file can be: the 64-bit size of LHa for UNIX's extended
// header 42h, which liblhasa does not read (it gives the low 32 bits of it instead).
bool too_large(const LHAFileHeader& h) {
  if (h.length > 0xFFFFFFFFu) return true;
  for (const auto& [type, data] : extended_headers(h))
    if (type == 0x42) return true;
  return false;
}

// The methods whose decoders in liblhasa cannot be trusted with hostile data. PMarc 2's
// (-pm2-) looks a copy length up in a table of six entries by a code the stream's own
// tree chooses, and reads past the table; PMarc 1's (-pm1-) reads zeros past the end
// of the member's data and goes on decoding them up to the size the header claims, so
// that a few bytes fill the disk. PMarc members come from MSX and CP/M archivers, not
// from DOS ones.
bool untrusted_method(const LHAFileHeader& h) {
  const std::string method = h.compress_method;
  return method == "-pm1-" || method == "-pm2-";
}

// A part of a member's name as DOS takes it: "NAME." is "NAME". A part of dots alone
// keeps them all, so that "..." never becomes "..".
std::string dos_part(std::string part) {
  if (part.size() > 1 && part.back() == '.' && part.find_first_not_of('.') != std::string::npos) part.pop_back();
  return part;
}

// "..", "..." and longer: no name of a folder below, and a way up for some systems.
bool dots_alone(const std::string& part) {
  return part.size() > 1 && part.find_first_not_of('.') == std::string::npos;
}

// Why a member name may not be unpacked, or nothing when it is safe: names stay
// inside the destination. The parts are judged as they will be used, after dos_part.
std::optional<std::string> unsafe_name(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "control characters in its name";
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return "an absolute name";
  if (name.find(':') != std::string::npos) return "a drive in its name";
  if (!lha_name_checks().names) return std::nullopt;
  std::string part;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (dots_alone(dos_part(part))) return "a name leading out of the destination";
      part.clear();
    } else {
      part += name[i];
    }
  }
  return std::nullopt;
}

std::optional<std::string> unsafe_reason(const LHAFileHeader& h, const std::string& name) {
  if (h.symlink_target) return "a link";
  if (name.empty()) return "no name";
  if (auto why = unsafe_name(raw_member_name(h))) return why;
  return unsafe_name(name);
}

// The parts of a name as DOS takes them.
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  auto add = [&] {
    part = dos_part(std::move(part));
    if (!part.empty() && part != ".") parts.push_back(upper(part));
    part.clear();
  };
  for (char c : name) {
    if (c == '/' || c == '\\') add();
    else part += c;
  }
  add();
  return parts;
}

// After the last member: nothing (no end mark), or the end mark and then whatever
// follows it (CP/M's 1Ah filling of its last record, zeros, an OS-9 archiver's
// trailer, the rest of a self-extracting program): none of it belongs to a member, so
// none of it is damage. A byte there that is no end mark is the header liblhasa could
// not read.
bool ends_cleanly(ArchiveInput& in, uint64_t members_end) {
  if (members_end >= in.size) return members_end == in.size;
  try {
    in.dos->seek(in.handle, static_cast<int64_t>(members_end), SeekFrom::start);
    uint8_t end_mark = 0xFF;
    return in.dos->read(in.handle, std::span(&end_mark, 1)) == 1 && end_mark == 0;
  } catch (const DosError&) {
    return false;
  }
}

class Extractor {
 public:
  Extractor(Services sys, std::string dest) : sys_(sys), dest_(std::move(dest)) {}
  int run(const std::string& archive);

 private:
  void say(const std::string& text) { sys_.dos.write_stdout(text + "\r\n"); }
  bool listed_directory(const std::string& dir);
  bool make_dirs(const std::vector<std::string>& parts, std::size_t count);
  bool extract_file(ArchiveInput& in, LHAFileHeader& h, const std::vector<std::string>& parts);
  std::string path_of(const std::vector<std::string>& parts, std::size_t count) const;

  Services sys_;
  std::string dest_;  // ends in a backslash, or is empty for the current directory
  // The folders found listed or made so far: each is looked up once per archive, not
  // once for every member below it.
  std::set<std::string> known_dirs_;
};

std::string Extractor::path_of(const std::vector<std::string>& parts, std::size_t count) const {
  std::string path = dest_;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "\\" : "") + parts[i];
  return path;
}

// A directory listed under its own name in its parent: a folder reached through a
// host link is not, so no member goes anywhere but beneath the destination's folders.
bool Extractor::listed_directory(const std::string& dir) {
  FindState st;
  try {
    return sys_.dos.find_first(dir, file_attr::directory | file_attr::hidden | file_attr::system, st).attr &
           file_attr::directory;
  } catch (const DosError&) {
    return false;
  }
}

bool Extractor::make_dirs(const std::vector<std::string>& parts, std::size_t count) {
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string dir = path_of(parts, i);
    if (known_dirs_.count(dir) || listed_directory(dir)) {
      known_dirs_.insert(dir);
      continue;
    }
    try {
      sys_.dos.make_directory(dir);
    } catch (const DosError&) {
      return false;
    }
    known_dirs_.insert(dir);
  }
  return true;
}

bool Extractor::extract_file(ArchiveInput& in, LHAFileHeader& h, const std::vector<std::string>& parts) {
  const std::string final_path = path_of(parts, parts.size());
  // A Macintosh member's data is decoded whole, MacBinary wrapping and all, and checked
  // against the header (liblhasa's reader would take the wrapping off, and the data
  // would then no longer match); the wrapping comes off on the way to the file.
  const bool macintosh = h.os_type == LHA_OS_TYPE_MACOS;
  MacBinaryUnwrap unwrap(macintosh && h.filename ? h.filename : "", macintosh ? h.length : 0, h.timestamp);
  const std::string folder = parts.size() > 1 ? path_of(parts, parts.size() - 1) + "\\" : dest_;
  // Where the name is free, the member is written without a name and named when whole;
  // else (or where the drive cannot do that) through a work file. One whose name a file
  // holds already is on the disk before it takes that file's place, and takes it in one
  // step (a folder of the name stays, and the member is not extracted).
  std::optional<FileIntoPlace> out;
  try {
    out.emplace(sys_.dos, final_path, [&](int n) { return folder + temp_name(n); }, temp_names);
  } catch (const DosError& e) {
    say("LHA: cannot write " + final_path + " (" + dos_error_text(e.code()) + ")");
    return false;
  }
  // The member's own decoder reads its data: its CRC, taken as it decodes, is the one
  // the header's is checked against.
  in.member_left = h.compressed_length;
  LHADecoderType* method = lha_decoder_for_name(h.compress_method);
  struct DecoderFree {
    void operator()(LHADecoder* d) const { lha_decoder_free(d); }
  };
  const std::unique_ptr<LHADecoder, DecoderFree> decoder(
      method ? lha_decoder_new(method, member_read, &in, h.length) : nullptr);
  std::size_t total = 0;
  bool ok = true;
  std::string problem;
  try {
    uint8_t buf[16384];
    std::string unwrapped;  // of a Macintosh member: what goes to the file
    auto write_out = [&](const uint8_t* bytes, std::size_t n) {
      if (n > 0 && sys_.dos.write(out->handle(), std::span<const uint8_t>(bytes, n)) != n) {
        ok = false;
        problem = "the disk is full";
      }
      return ok;
    };
    auto write_unwrapped = [&] {
      const bool written = write_out(reinterpret_cast<const uint8_t*>(unwrapped.data()), unwrapped.size());
      unwrapped.clear();
      return written;
    };
    for (std::size_t n; decoder && (n = lha_decoder_read(decoder.get(), buf, sizeof buf)) > 0;) {
      total += n;
      if (macintosh) unwrap.feed(buf, n, unwrapped);
      if (!(macintosh ? write_unwrapped() : write_out(buf, n))) break;
    }
    if (ok && macintosh) {
      unwrap.finish(unwrapped);
      write_unwrapped();
    }
    if (ok && (total != h.length || (decoder ? lha_decoder_get_crc(decoder.get()) : 0) != h.crc)) {
      ok = false;
      problem = "a CRC error";
    }
    if (ok) {
      sys_.dos.set_file_stamp(out->handle(), stamp_of(h.timestamp));
      out->place();
    }
  } catch (const DosError& e) {
    ok = false;
    problem = dos_error_text(e.code());
  }
  if (!ok) {
    out->abandon();
    say("LHA: " + final_path + " not extracted: " + problem);
  }
  return ok;
}

int Extractor::run(const std::string& archive) {
  ArchiveInput input;
  input.dos = &sys_.dos;
  uint32_t size = 0;
  try {
    input.handle = sys_.dos.open(archive, OpenMode{Access::read, Sharing::deny_write, false});
    size = sys_.dos.seek(input.handle, 0, SeekFrom::end);
    sys_.dos.seek(input.handle, 0, SeekFrom::start);
    input.size = size;
  } catch (const DosError&) {
    say("LHA: cannot open " + archive);
    return 2;
  }
  int status = 0;
  int members = 0;
  uint64_t members_end = 0;  // where the data of the last member read ends
  LHAInputStream* stream = lha_input_stream_new(&input_type, &input);
  LHAReader* reader = stream ? lha_reader_new(stream) : nullptr;
  if (reader) {
    lha_reader_set_dir_policy(reader, LHA_READER_DIR_END_OF_FILE);
    while (LHAFileHeader* h = lha_reader_next_file(reader)) {
      if (lha_reader_current_is_fake(reader)) continue;
      ++members;
      members_end = input.consumed + h->compressed_length;  // a header is read up to its data, and no further
      input.member_taken = 0;
      const std::string name = std::string(h->path ? h->path : "") + (h->filename ? h->filename : "");
      if (auto why = unsafe_reason(*h, name)) {
        std::string shown = raw_member_name(*h);
        for (char& c : shown)
          if (static_cast<unsigned char>(c) < 0x20) c = '?';
        say("LHA: refused " + (shown.empty() ? name : shown) + ": " + *why);
        status = 1;
        continue;
      }
      const auto parts = components(name);
      if (parts.empty()) continue;
      // Checked again where the paths are made, whatever the name check let through.
      if (lha_name_checks().parts && std::any_of(parts.begin(), parts.end(), dots_alone)) {
        say("LHA: refused " + path_of(parts, parts.size()) + ": a part of dots alone");
        status = 1;
        continue;
      }
      const bool is_dir = std::string(h->compress_method) == LHA_COMPRESS_TYPE_DIR;
      if (!is_dir && too_large(*h)) {
        say("LHA: " + path_of(parts, parts.size()) + " not extracted: it is larger than 4 GiB - 1 bytes");
        status = 1;
        continue;
      }
      if (!is_dir && untrusted_method(*h)) {
        say("LHA: " + path_of(parts, parts.size()) + " not extracted: its method " + h->compress_method +
            " is not supported");
        status = 1;
        continue;
      }
      if (!make_dirs(parts, is_dir ? parts.size() : parts.size() - 1)) {
        say("LHA: cannot make the folder of " + path_of(parts, parts.size()));
        status = 1;
        continue;
      }
      if (is_dir) continue;
      if (extract_file(input, *h, parts)) say("  " + path_of(parts, parts.size()) + " - Melted");
      else status = 1;
    }
  }
  // An archive ends with a zero byte after its last member; stopping earlier, or
  // finding no member in an archive that is more than its end mark, means a damaged header.
  if (!reader || (members == 0 && size > 1) || (members > 0 && !ends_cleanly(input, members_end))) {
    say("LHA: " + archive + " is damaged");
    status = 1;
  }
  if (reader) lha_reader_free(reader);
  if (stream) lha_input_stream_free(stream);
  try {
    sys_.dos.close(input.handle);
  } catch (const DosError&) {
  }
  // The folders of the members that replaced files reach the disk once, for all of them.
  try {
    sys_.dos.flush_buffers();
  } catch (const DosError&) {
    say("LHA: the extracted files may not be on the disk yet");
    status = 1;
  }
  return status;
}

}  // namespace

LhaNameChecks& lha_name_checks() {
  static LhaNameChecks checks;
  return checks;
}

int lha_main(BuiltinContext& ctx) {
  std::vector<std::string> words;
  for (const auto& a : ctx.args)
    if (a[0] != '-' && a[0] != '/') words.push_back(a);  // -m, -c and the other switches are accepted
  if (words.size() < 2 || (upper(words[0]) != "X" && upper(words[0]) != "E")) {
    ctx.sys.dos.write_stdout("usage: LHA x ARCHIVE [DESTINATION\\]\r\n");
    return 2;
  }
  std::string archive = words[1];
  const std::string base = archive.substr(archive.find_last_of("\\:") + 1);
  if (base.find('.') == std::string::npos) archive += ".LZH";
  std::string dest = words.size() > 2 ? words[2] : "";
  if (!dest.empty() && dest.back() != '\\' && dest.back() != ':') dest += '\\';
  Extractor extractor(ctx.sys, dest);
  return extractor.run(archive);
}

}  // namespace platform::builtin
