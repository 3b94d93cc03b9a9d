/*
 * Reads a drive, name and extension from command text into the blank-padded fields of an FCB.
 * parse_fcb_name touches no FCB: it reports the fields, which of them to store and how far it
 * read, and write_fcb_name stores just those. fill_psp_fcbs runs the pair twice over a command
 * tail, for the FCBs at 5Ch and 6Ch of a PSP.
 */
#include "platform/pc/x86/fcb_name.h"

#include <cstring>

#include "platform/dos_error.h"

namespace platform::pc {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// strchr also matches the string's closing zero, so a zero character has to be ruled out.
bool is_separator(char c) { return std::strchr(":.;,=+", c) != nullptr && c != 0; }
// Where a name or an extension stops: separators, blanks and controls, and the
// characters no DOS name holds.
bool ends_field(char c) {
  // Unsigned, so that characters from 80h up do not compare as negative and pass for controls.
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || is_separator(c) || std::strchr("/\"[]<>|", c) != nullptr;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One field of `width` characters from text at i; '*' fills the rest with '?'.
bool parse_field(std::string_view text, std::size_t& i, char* field, std::size_t width, bool& wildcards) {
  std::memset(field, ' ', width);
  std::size_t n = 0;
  bool any = false;
  while (i < text.size() && !ends_field(text[i])) {
    const char c = text[i++];
    any = true;
    if (c == '*') {
      wildcards = true;
      // The field is now full, so what follows is read but dropped: "AB*CD" gives AB and six '?'.
      for (; n < width; ++n) field[n] = '?';
      continue;
    }
    if (c == '?') wildcards = true;
    if (n < width) field[n++] = upper(c);
  }
  return any;
}

}  // namespace

FcbName parse_fcb_name(std::string_view text, uint8_t flags, const std::function<bool(uint8_t)>& drive_exists) {
  FcbName out;
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  if ((flags & 0x01) && i < text.size() && is_separator(text[i])) {
    ++i;
    while (i < text.size() && is_blank(text[i])) ++i;
  }
  if (i + 1 < text.size() && text[i + 1] == ':' && upper(text[i]) >= 'A' && upper(text[i]) <= 'Z') {
    out.drive = static_cast<uint8_t>(upper(text[i]) - 'A' + 1);
    out.drive_set = true;
    // Parsing goes on after an unknown drive, and its FFh is kept even when wildcards turn up.
    if (!drive_exists(out.drive)) out.result = 0xFF;
    i += 2;
  } else if (!(flags & 0x02)) {
    out.drive_set = true;
  }
  bool wildcards = false;
  char field[8];
  // parse_field stands first because it must run whatever the flag says: it moves i past the name.
  // Flag 04h only keeps the FCB's old name when the text gives none.
  if (parse_field(text, i, field, 8, wildcards) || !(flags & 0x04)) {
    std::memcpy(out.name, field, 8);
    out.name_set = true;
  }
  char extension[3];
  std::memset(extension, ' ', 3);
  bool extension_given = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    extension_given = parse_field(text, i, extension, 3, wildcards);
  }
  if (extension_given || !(flags & 0x08)) {
    std::memcpy(out.name + 8, extension, 3);
    out.extension_set = true;
  }
  if (wildcards && out.result == 0) out.result = 0x01;
  out.consumed = i;
  return out;
}

void write_fcb_name(uint8_t* fcb, const FcbName& parsed) {
  if (parsed.drive_set) fcb[0] = parsed.drive;
  if (parsed.name_set) std::memcpy(fcb + 1, parsed.name, 8);
  if (parsed.extension_set) std::memcpy(fcb + 9, parsed.name + 8, 3);
}

bool dos_knows_drive(Dos& dos, uint8_t drive) {
  if (drive == 0) return true;  // the current drive
  try {
    // Asking for the drive's current directory is the test; a DosError means there is no such
    // drive.
    dos.current_directory(static_cast<uint8_t>(drive - 1));
    return true;
  } catch (const DosError&) {
    return false;
  }
}

void fill_psp_fcbs(uint8_t* psp, std::string_view tail, const std::function<bool(uint8_t)>& drive_exists) {
  std::size_t at = 0;
  // For " a:foo.txt b:x" the first pass stores drive 1, FOO and TXT and consumes 10 characters;
  // the second starts at the blank and stores drive 2 and X.
  for (uint32_t fcb : {0x5Cu, 0x6Cu}) {
    const FcbName parsed = parse_fcb_name(tail.substr(at), 0x01, drive_exists);
    write_fcb_name(psp + fcb, parsed);
    at += parsed.consumed;
    // The next argument starts after the rest of this one (a path's further parts).
    while (at < tail.size() && tail[at] != ' ' && tail[at] != '\t') ++at;
  }
}

}  // namespace platform::pc
