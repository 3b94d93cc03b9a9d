// COMMAND.COM's internal commands on files, directories and drives: DIR, TYPE, COPY,
// DEL (ERASE), REN, MD, RD and VOL, with DOS's own listing and messages. A copy is
// written whole before it takes its name (FileIntoPlace): a full disk leaves the old
// file as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/builtin/command_shell.h"
#include "platform/dos_error.h"
#include "platform/dos_handle.h"
#include "platform/file_into_place.h"

namespace platform::builtin::shell {
namespace {

// The destination took fewer bytes than were written.
struct DiskFull {};

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Where the name part of a path begins (after its last backslash or drive colon).
std::size_t name_start(const std::string& path) {
  // A name without a separator gives 0; a path ending in one gives its length, so its name part is
  // empty.
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// path + "\" + name, without doubling the backslash or putting one after a bare drive.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  // "C:" is left without a backslash because "C:X" lies in the drive's current directory and
  // "C:\X" in its root.
  return last == '\\' || last == ':' ? folder + name : folder + "\\" + name;
}

// The words of an argument and the switches (/W ...) among them, upper-cased.
struct Words {
  std::vector<std::string> plain;
  std::string switches;  // the switch letters
};
// Switches need no blank around them: "SUB/W/P" gives the plain word "SUB" and the letters "WP". A
// switch is one letter, and text after it up to the next slash counts as a plain word.
Words split_words(const std::string& arg) {
  Words w;
  for (const auto& word : split_tail(arg)) {
    std::size_t at = 0;
    while (at < word.size()) {
      const std::size_t slash = word.find('/', at);
      if (slash != at) w.plain.push_back(word.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      if (slash + 1 < word.size()) w.switches += static_cast<char>(std::toupper(static_cast<unsigned char>(word[slash + 1])));
      at = slash + 2;
    }
  }
  return w;
}

// One part of an 8.3 name (name or extension) made from a source part and a pattern
// with wildcards, as REN and COPY make new names.
std::string apply_part(const std::string& source, const std::string& pattern) {
  // Positions run side by side in both texts, so a letter in the pattern replaces the source's
  // letter at its place: "README" under "AB*" becomes "ABADME". A "*" takes the rest of the source
  // and ends the work; a "?" past the source's end adds nothing.
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      if (i < source.size()) out += source.substr(i);
      break;
    }
    if (pattern[i] == '?') {
      if (i < source.size()) out += source[i];
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Name and extension are made apart, split at the first dot. "REPORT.TXT" under "*.BAK" gives
// "REPORT.BAK"; under "OLD*", which has no extension part, it gives "OLDORT" and loses its own.
std::string name_from_pattern(const std::string& source, const std::string& pattern) {
  auto split = [](const std::string& n) {
    const std::size_t dot = n.find('.');
    return std::pair{n.substr(0, dot), dot == std::string::npos ? std::string() : n.substr(dot + 1)};
  };
  const auto [src_name, src_ext] = split(source);
  const auto [pat_name, pat_ext] = split(pattern);
  const std::string name = apply_part(src_name, pat_name);
  const std::string ext = apply_part(src_ext, pat_ext);
  return ext.empty() ? name : name + "." + ext;
}

// A name pattern as DOS parses it into its 8 + 3 characters, "*" filling its part with "?":
// "*.*", "????????.???" and "*.???" all come out as eleven "?", a pattern of every file.
std::string parsed_name(const std::string& pattern) {
  auto part = [](std::string_view text, std::size_t width) {
    std::string out;
    for (const char c : text) {
      if (out.size() == width) break;
      if (c == '*') {
        out.append(width - out.size(), '?');
        break;
      }
      out += c;
    }
    out.resize(width, ' ');
    return out;
  };
  const std::size_t dot = pattern.find('.');
  return part(std::string_view(pattern).substr(0, dot), 8) +
         part(dot == std::string::npos ? std::string_view() : std::string_view(pattern).substr(dot + 1), 3);
}

// The blanks that fill a short part matter here: "*" alone parses to eight "?" and three blanks,
// the files without an extension, so it does not count as every file.
bool names_every_file(const std::string& pattern) { return parsed_name(pattern) == std::string(11, '?'); }

std::string padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string right_aligned(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// DOS packs a date as 7 bits of years since 1980, 4 of month and 5 of day: 0x2821 is 20, 1 and 1,
// shown as "01-01-00". The time holds 5 bits of hour and 6 of minute above the seconds, which are
// not shown.
std::string stamp_text(DosStamp stamp) {
  const unsigned month = (stamp.date >> 5) & 0x0F, day = stamp.date & 0x1F, year = ((stamp.date >> 9) + 1980u) % 100;
  const unsigned hour = stamp.time >> 11, minute = (stamp.time >> 5) & 0x3F;
  const unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u-%02u  %2u:%02u%c", month, day, year, hour12, minute,
                hour < 12 ? 'a' : 'p');
  return text;
}

// A DIR line: name and extension in their columns, the size or <DIR>, date and time.
std::string dir_line(const FindEntry& e) {
  std::string name = e.name, ext;
  // The dots of "." and ".." are the name itself; splitting there would leave the name column
  // empty.
  if (name != "." && name != "..") {
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
      ext = name.substr(dot + 1);
      name = name.substr(0, dot);
    }
  }
  const std::string size =
      (e.attr & file_attr::directory) ? std::string(" <DIR>        ") : right_aligned(with_commas(e.size), 14);
  return padded(name, 8) + " " + padded(ext, 3) + size + " " + stamp_text(e.stamp);
}

// The count and its words take 9 + 8 = 17 characters, and COPY cuts the line there to put its own
// ending on it. Changing a width here means changing that cut too.
std::string count_line(std::size_t files, uint64_t bytes) {
  return right_aligned(std::to_string(files), 9) + " file(s)" + right_aligned(with_commas(bytes), 15) + " bytes";
}

// The message of a failed DOS call in a command about files.
std::string error_words(const DosError& e) {
  switch (e.code()) {
    case dos_code::file_not_found:
    case dos_code::no_more_files: return "File not found";
    case dos_code::path_not_found: return "Path not found";
    case dos_code::access_denied: return "Access denied";
    case dos_code::invalid_drive: return "Invalid drive";
    // The sixteen codes from critical_base on share one message about the drive; the codes not
    // named here get the text of dos_error_text.
    default: return e.code() >= dos_code::critical_base && e.code() < dos_code::critical_base + 0x10
                        ? "Unable to read or write the drive"
                        : dos_error_text(e.code());
  }
}

}  // namespace

bool Interpreter::file_command(const std::string& w, const std::string& arg) {
  // The names are compared in capitals, so w must come upper-cased. True says only that the word
  // was one of these commands; a command that fails tells the user itself.
  void (Interpreter::*command)(const std::string&) = nullptr;
  if (w == "DIR") command = &Interpreter::dir;
  else if (w == "TYPE") command = &Interpreter::type;
  else if (w == "COPY") command = &Interpreter::copy;
  else if (w == "DEL" || w == "ERASE") command = &Interpreter::del;
  else if (w == "REN" || w == "RENAME") command = &Interpreter::ren;
  else if (w == "MD" || w == "MKDIR") command = &Interpreter::md;
  else if (w == "RD" || w == "RMDIR") command = &Interpreter::rd;
  else if (w == "VOL") command = &Interpreter::vol;
  else return false;
  (this->*command)(arg);
  return true;
}

// The drive a path names ("C:..."), else the current one; nullopt for a letter that is no drive.
std::optional<uint8_t> Interpreter::drive_of(const std::string& path) {
  uint8_t drive = sys_.dos.current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    const int letter = std::toupper(static_cast<unsigned char>(path[0]));
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    drive = static_cast<uint8_t>(letter - 'A');
  }
  try {
    // The directory is asked for only to learn whether the drive exists. Other errors are let
    // pass, so the drive still gets its number and the command's own calls can report the trouble.
    sys_.dos.current_directory(drive);
  } catch (const DosError& e) {
    if (e.code() == dos_code::invalid_drive) return std::nullopt;
  }
  return drive;
}

// A folder as DIR names it: "C:\KELV" from "..\KELV", "C:" or "SUB" and the current directories.
std::string Interpreter::absolute_folder(const std::string& folder) {
  // An unknown drive letter falls back to the current drive here, so a caller that must refuse one
  // asks drive_of first.
  const uint8_t drive = drive_of(folder).value_or(sys_.dos.current_drive());
  std::string rest = folder.size() >= 2 && folder[1] == ':' ? folder.substr(2) : folder;
  std::vector<std::string> parts;
  if (rest.empty() || rest[0] != '\\') {
    const std::string current = sys_.dos.current_directory(drive);
    // With KELV as the current directory, "..\KELV" becomes "KELV\..\KELV"; the loop below stores
    // KELV, drops it at ".." and stores it again.
    rest = current.empty() ? rest : current + "\\" + rest;
  }
  std::size_t at = 0;
  while (at <= rest.size()) {
    const std::size_t end = rest.find('\\', at);
    const std::string part = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      // Capitals here let COPY compare two folders as plain strings.
      parts.push_back(upper(part));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::string out = std::string(1, static_cast<char>('A' + drive)) + ":";
  for (const auto& p : parts) out += "\\" + p;
  // The root keeps its backslash as "C:\", while other folders end without one.
  return parts.empty() ? out + "\\" : out;
}

// A file's path from the root of its drive: "C:\KELV\X.BAT" from "X.BAT" in C:\KELV.
std::string Interpreter::absolute_path(const std::string& path) {
  return joined(absolute_folder(path.substr(0, name_start(path))), path.substr(name_start(path)));
}

bool Interpreter::is_directory(const std::string& path) {
  if (path.empty()) return true;
  const char last = path.back();
  // These spellings are settled without asking DOS: a trailing backslash or colon, "." and ".."
  // mean a folder, while wildcards make the path a pattern.
  if (last == '\\' || last == ':' || path == "." || path == ".." || has_wildcards(path)) return !has_wildcards(path);
  try {
    return (sys_.dos.file_attributes(path) & file_attr::directory) != 0;
  } catch (const DosError&) {
    // A name that cannot be looked up counts as no directory, so COPY takes a destination that
    // does not exist yet as a file name.
    return false;
  }
}

// The pattern a file command's argument stands for: a folder means every file in it.
std::string Interpreter::files_pattern(const std::string& arg, bool name_without_dot_is_any) {
  if (is_directory(arg)) return joined(arg, "*.*");
  const std::string name = arg.substr(name_start(arg));
  // DIR asks for this: "DIR READ" lists READ.*, while COPY and DEL keep to the name as typed.
  if (name_without_dot_is_any && name.find('.') == std::string::npos) return arg + ".*";
  return arg;
}

void Interpreter::volume_line(uint8_t drive) {
  out(std::string(" Volume in drive ") + static_cast<char>('A' + drive) + " has no label\r\n");
}

void Interpreter::dir(const std::string& arg) {
  const Words words = split_words(arg);
  const bool wide = words.switches.find('W') != std::string::npos;
  const bool pages = words.switches.find('P') != std::string::npos;
  const std::string target = words.plain.empty() ? std::string() : words.plain.front();
  const auto drive = drive_of(target);
  if (!drive) {
    out("Invalid drive\r\n");
    return;
  }
  const std::string pattern = files_pattern(target, true);
  const std::string folder = absolute_folder(pattern.substr(0, name_start(pattern)));
  // A screenful is the command's line, 23 lines and the pause's: the count starts
  // with the blank line and the volume line above the first line counted here.
  int lines = 2;
  auto line = [&](const std::string& text) {
    out(text + "\r\n");
    // Counting runs from 2, so the 21st line sent here makes 23 and pauses; after that the
    // "(continuing" line is 1 and 22 more fill a page.
    if (pages && ++lines == 23) {
      out("Press any key to continue . . .");
      wait_any_key();
      out("\r\n(continuing " + folder + ")\r\n");
      lines = 1;
    }
  };
  out("\r\n");
  volume_line(*drive);
  line(" Directory of " + folder);
  line("");
  std::size_t files = 0, in_row = 0;
  uint64_t bytes = 0;
  try {
    FindState st;
    FindEntry e = sys_.dos.find_first(pattern, file_attr::directory, st);
    for (;;) {
      check_break();
      if (!(e.attr & file_attr::volume)) {
        ++files;
        if (!(e.attr & file_attr::directory)) bytes += e.size;
        if (wide) {
          const std::string shown = (e.attr & file_attr::directory) ? "[" + e.name + "]" : e.name;
          // Four names padded to 16 and a fifth without padding fill a row: 64 characters plus at
          // most 14 for a bracketed 8.3 name, within 80 columns. The fifth goes through line, so a
          // full row counts as one line for the pause.
          if (++in_row == 5) {
            line(shown);
            in_row = 0;
          } else {
            out(padded(shown, 16));
          }
        } else {
          line(dir_line(e));
        }
      }
      // Asking more() first ends the listing without an error from find_next; COPY, DEL and REN
      // walk their searches the same way.
      if (!st.more()) break;
      e = sys_.dos.find_next(st);
    }
  } catch (const DosError& e) {
    if (files == 0) {
      line(error_words(e));
      return;
    }
  }
  if (in_row > 0) line("");
  line(count_line(files, bytes));
  try {
    const DiskFree f = sys_.dos.free_space(*drive);
    const uint64_t free = uint64_t{f.available_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
    // The width 32 is the 9 + 8 + 15 of count_line, which puts this number's last digit under that
    // of the byte total.
    line(right_aligned(with_commas(free), 32) + " bytes free");
  } catch (const DosError&) {
  }
}

void Interpreter::type(const std::string& arg) {
  const Words words = split_words(arg);
  if (words.plain.empty()) {
    out("Required parameter missing\r\n");
    return;
  }
  const std::string& file = words.plain.front();
  if (has_wildcards(file)) {
    out("Invalid filename or file not found\r\n");
    return;
  }
  int h = -1;
  try {
    h = sys_.dos.open(file, OpenMode{});
  } catch (const DosError& e) {
    out(e.code() == dos_code::invalid_drive ? "Invalid drive\r\n" : "File not found - " + upper(file) + "\r\n");
    return;
  }
  const DosHandle closer(sys_.dos, h);
  uint8_t buf[4096];
  for (std::size_t n; (n = sys_.dos.read(h, buf)) > 0;) {
    check_break();
    const std::string_view text(reinterpret_cast<const char*>(buf), n);
    const std::size_t end = text.find('\x1a');  // Ctrl-Z ends a text file
    // Without a Ctrl-Z, end is npos and the whole block is shown; with one at offset 10, ten
    // characters are shown and the file is read no further.
    out(text.substr(0, end));
    if (end != std::string_view::npos) break;
  }
}

// Copies one file to a path that is not the file itself; false with the message said.
bool Interpreter::copy_one(const std::string& from, const std::string& to) {
  int in = -1;
  try {
    in = sys_.dos.open(from, OpenMode{});
  } catch (const DosError& e) {
    out(error_words(e) + " - " + from + "\r\n");
    return false;
  }
  const DosHandle closer(sys_.dos, in);
  // Work files go in the destination's folder under numbered names: "D:\COPY3.$$$" for a copy to
  // "D:\A.TXT" when n is 3.
  const std::string folder = to.substr(0, name_start(to));
  std::string failure;
  try {
    FileIntoPlace copy(sys_.dos, to, [&](int n) { return joined(folder, "COPY" + std::to_string(n) + ".$$$"); }, 1000);
    std::vector<uint8_t> buf(32 * 1024);
    for (;;) {
      check_break();  // a Ctrl-C leaves the old file and no work file
      std::size_t written = 0;
      const std::size_t n = sys_.dos.copy_data(in, copy.handle(), buf, written);
      if (n == 0) break;
      // Fewer bytes written than read means a full disk; the throw skips place(), so the
      // destination's name is not taken.
      if (written < n) throw DiskFull{};
    }
    // The stamp is set after the last write, since a later one could give the file a new time, and
    // before place(), so the file takes its name already complete.
    sys_.dos.copy_file_stamp(in, copy.handle());
    copy.place();
    sys_.dos.flush_buffers();  // the folder of a file replaced, on the disk too
  } catch (const DiskFull&) {
    failure = "Insufficient disk space";
  } catch (const DosError& e) {
    failure = error_words(e);
  }
  // The message waits until the FileIntoPlace object is gone. A Ctrl-C is not caught here and
  // passes on to the caller.
  if (!failure.empty()) out(failure + "\r\n");
  return failure.empty();
}

void Interpreter::copy(const std::string& arg) {
  const Words words = split_words(arg);
  if (words.plain.empty()) {
    out("Required parameter missing\r\n");
    return;
  }
  if (words.plain.size() > 2 || arg.find('+') != std::string::npos) {
    out("Too many parameters\r\n");
    return;
  }
  const std::string& source = words.plain[0];
  const std::string dest = words.plain.size() > 1 ? words.plain[1] : std::string();
  const std::string pattern = files_pattern(source, false);
  const std::string source_folder = pattern.substr(0, name_start(pattern));
  // The names are collected before the first copy, so files made in the same folder cannot turn up
  // in the search.
  std::vector<std::string> names;
  try {
    FindState st;
    FindEntry e = sys_.dos.find_first(pattern, 0, st);
    for (;;) {
      names.push_back(e.name);
      if (!st.more()) break;
      e = sys_.dos.find_next(st);
    }
  } catch (const DosError& e) {
    if (names.empty()) {
      out(e.code() == dos_code::invalid_drive ? "Invalid drive\r\n"
                                              : "File not found - " + upper(source) + "\r\n");
      out(count_line(0, 0).substr(0, 17) + " copied\r\n");
      return;
    }
  }
  const bool to_folder = dest.empty() || is_directory(dest);
  // The pattern is tested, not the source as typed, so naming a folder counts as many and the file
  // names are shown.
  const bool many = has_wildcards(pattern);
  // With one plain destination each copy would replace the one before it. A pattern that matched
  // just one file is let through.
  if (!to_folder && many && !has_wildcards(dest.substr(name_start(dest))) && names.size() > 1) {
    out("Cannot copy several files into one file\r\n");
    return;
  }
  std::size_t copied = 0;
  for (const auto& name : names) {
    check_break();
    const std::string from = joined(source_folder, name);
    // For A.TXT, a folder SUB gives "SUB\A.TXT", a destination "*.BAK" gives "A.BAK", and a plain
    // name is used as typed.
    std::string to;
    if (to_folder) to = joined(dest, name);
    else if (has_wildcards(dest.substr(name_start(dest))))
      to = joined(dest.substr(0, name_start(dest)), name_from_pattern(name, upper(dest.substr(name_start(dest)))));
    else to = dest;
    // Comparing absolute folders and capitals catches the same file under two spellings, such as
    // "a.txt" and ".\A.TXT". copy_one relies on this check. The file is skipped and the others go
    // on.
    if (absolute_folder(from.substr(0, name_start(from))) == absolute_folder(to.substr(0, name_start(to))) &&
        upper(from.substr(name_start(from))) == upper(to.substr(name_start(to)))) {
      out("File cannot be copied onto itself\r\n");
      continue;
    }
    if (many) out(upper(from) + "\r\n");
    if (copy_one(upper(from), to)) ++copied;
  }
  out(count_line(copied, 0).substr(0, 17) + " copied\r\n");
}

void Interpreter::del(const std::string& arg) {
  const Words words = split_words(arg);
  if (words.plain.empty()) {
    out("Required parameter missing\r\n");
    return;
  }
  if (!drive_of(words.plain.front())) {
    out("Invalid drive\r\n");
    return;
  }
  const std::string pattern = files_pattern(words.plain.front(), false);
  const std::string name = pattern.substr(name_start(pattern));
  // The question comes before the search, and also for a folder's name, since files_pattern has
  // turned "SUB" into "SUB\*.*".
  if (names_every_file(name) && !ask_yes_no("All files in directory will be deleted! Are you sure (Y/N)?")) return;
  const std::string folder = pattern.substr(0, name_start(pattern));
  // The search is finished before the first deletion, so it does not walk a directory that is
  // being changed.
  std::vector<std::string> names;
  try {
    FindState st;
    FindEntry e = sys_.dos.find_first(pattern, 0, st);
    for (;;) {
      names.push_back(e.name);
      if (!st.more()) break;
      e = sys_.dos.find_next(st);
    }
  } catch (const DosError& e) {
    if (names.empty()) {
      out(error_words(e) + "\r\n");
      return;
    }
  }
  for (const auto& n : names) {
    check_break();
    try {
      sys_.dos.delete_file(joined(folder, n));
    } catch (const DosError& e) {
      out(error_words(e) + " - " + n + "\r\n");
    }
  }
}

void Interpreter::ren(const std::string& arg) {
  const Words words = split_words(arg);
  if (words.plain.size() < 2) {
    out("Required parameter missing\r\n");
    return;
  }
  const std::string& source = words.plain[0];
  const std::string target = upper(words.plain[1]);
  // The new name may carry no drive or folder, because files are renamed within the folder they
  // are in.
  if (name_start(target) != 0) {
    out("Invalid parameter\r\n");
    return;
  }
  const std::string folder = source.substr(0, name_start(source));
  // Collected first because a new name may match the source again, as with "A*.TXT" to "AB*.TXT".
  std::vector<std::string> names;
  try {
    FindState st;
    FindEntry e = sys_.dos.find_first(source, 0, st);
    for (;;) {
      names.push_back(e.name);
      if (!st.more()) break;
      e = sys_.dos.find_next(st);
    }
  } catch (const DosError& e) {
    if (names.empty()) {
      out(e.code() == dos_code::invalid_drive ? "Invalid drive\r\n"
                                              : "Duplicate file name or file not found\r\n");
      return;
    }
  }
  // However many renames fail, the message is said once, after the others were tried.
  bool failed = false;
  for (const auto& n : names) {
    check_break();
    try {
      sys_.dos.rename_file(joined(folder, n), joined(folder, name_from_pattern(n, target)));
    } catch (const DosError&) {
      failed = true;
    }
  }
  if (failed) out("Duplicate file name or file not found\r\n");
}

// MD and RD: one directory named, and one message for whatever fails.
void Interpreter::on_directory(const std::string& arg, void (Dos::*operation)(const std::string&),
                               const char* failure) {
  const Words words = split_words(arg);
  if (words.plain.empty()) {
    out("Required parameter missing\r\n");
    return;
  }
  try {
    (sys_.dos.*operation)(words.plain.front());
  } catch (const DosError&) {
    out(failure);
  }
}

void Interpreter::md(const std::string& arg) {
  on_directory(arg, &Dos::make_directory, "Unable to create directory\r\n");
}

void Interpreter::rd(const std::string& arg) {
  on_directory(arg, &Dos::remove_directory, "Invalid path, not directory,\r\nor directory not empty\r\n");
}

void Interpreter::vol(const std::string& arg) {
  const Words words = split_words(arg);
  // Without an argument drive_of gets an empty path and answers with the current drive.
  const auto drive = drive_of(words.plain.empty() ? std::string() : words.plain.front());
  if (!drive) {
    out("Invalid drive\r\n");
    return;
  }
  out("\r\n");
  volume_line(*drive);
}

}  // namespace platform::builtin::shell
