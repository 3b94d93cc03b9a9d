/*
 * Reads a key script line by line into steps, and translates keys to names and back.
 * parse_key_script gives each line to parse_line, which cuts it into tokens and lets the first
 * word choose a parser; a line without such a word is a single key, looked up by key_of_name. The
 * helpers throw bare messages as KeyScriptError, and parse_key_script puts the source and line
 * number before them. The names for printing come from running key_of_name over a list of
 * candidates, so both directions follow one set of rules.
 */
#include "platform/console/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/console/bios_keys.h"
#include "platform/cp437.h"
#include "platform/host_text_file.h"
#include "platform/text_lines.h"

namespace platform::console {
namespace {

// ---- key names -------------------------------------------------------------

struct NamedKey {
  std::string_view name;
  // The key with a modifier; nothing where the keyboard has no such combination.
  std::optional<Event> (*with)(Modifier);
};

// Shift gives the plain key and Ctrl gives nothing, so Ctrl-Enter is reported as an unknown key.
std::optional<Event> byte_with(uint8_t b, Modifier mod) {
  if (mod == Modifier::none || mod == Modifier::shift) return byte_key(b);
  if (mod == Modifier::alt) return alt_key(b);
  return std::nullopt;
}

template <CursorKey K>
std::optional<Event> cursor_with(Modifier mod) {
  return cursor_key(K, mod);
}

constexpr std::array<NamedKey, 15> named_keys = {{
    {"Enter", [](Modifier m) { return byte_with(0x0D, m); }},
    {"Esc", [](Modifier m) { return byte_with(0x1B, m); }},
    {"Tab",
     [](Modifier m) -> std::optional<Event> {
       // Shift-Tab has a scan code of its own and no character; byte_with would make it a plain
       // Tab.
       if (m == Modifier::shift) return bios_key(0, 0x0F);
       return byte_with(0x09, m);
     }},
    {"Space", [](Modifier m) { return byte_with(' ', m); }},
    {"Backspace", [](Modifier m) { return byte_with(0x7F, m); }},  // the terminal's DEL is the PC's Backspace
    {"Up", cursor_with<CursorKey::up>},
    {"Down", cursor_with<CursorKey::down>},
    {"Left", cursor_with<CursorKey::left>},
    {"Right", cursor_with<CursorKey::right>},
    {"Home", cursor_with<CursorKey::home>},
    {"End", cursor_with<CursorKey::end>},
    {"PgUp", cursor_with<CursorKey::pgup>},
    {"PgDn", cursor_with<CursorKey::pgdn>},
    {"Ins", cursor_with<CursorKey::ins>},
    {"Del", cursor_with<CursorKey::del>},
}};

struct ModifierName {
  std::string_view prefix;
  Modifier mod;
};
constexpr std::array<ModifierName, 3> modifier_names = {{
    {"Ctrl-", Modifier::ctrl}, {"Alt-", Modifier::alt}, {"Shift-", Modifier::shift}}};

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// One printable character of the keyboard (UTF-8 in, its code page 437 byte out).
std::optional<uint8_t> single_character(std::string_view text) {
  const auto bytes = utf8_to_cp437_string(std::string(text));
  if (!bytes || bytes->size() != 1) return std::nullopt;
  const auto b = static_cast<uint8_t>((*bytes)[0]);
  // Blanks have no visible form in a script, so the space bar is written Space; FFh is code page
  // 437's no-break space.
  if (b <= 0x20 || b == 0x7F || b == 0xFF) return std::nullopt;
  return b;
}

// Expects the modifier prefix already cut off. Whole names are tried first, then F1 to F12, then a
// single character, so a lone F is still the letter.
std::optional<Event> base_key(std::string_view name, Modifier mod) {
  for (const auto& k : named_keys)
    if (same_word(name, k.name)) return k.with(mod);
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    // 100 marks a failed number and sticks, so n cannot overflow however long the name is: F12
    // goes 0, 1, 12; F1x goes 1, 100; F123 reaches 123 and is out of range.
    for (char c : name.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) && n < 100 ? n * 10 + (c - '0') : 100;
    // F01 also counts to 1; only the look at its first digit keeps it from being F1.
    if (n >= 1 && n <= 12 && name[1] != '0') return function_key(n, mod);
  }
  const auto b = single_character(name);
  if (!b) return std::nullopt;
  switch (mod) {
    case Modifier::none: return byte_key(*b);
    // alt_key gives an event for every byte, so the comparison tells a combination with a key of
    // its own from one without: Alt-A is taken, Alt-% refused.
    case Modifier::alt: return *b < 0x80 && alt_key(*b) != unlisted_alt_key() ? std::optional(alt_key(*b)) : std::nullopt;
    case Modifier::ctrl:
      // The low five bits of a letter are its control code: C is 43h, which gives 03h.
      if (std::isalpha(*b)) return byte_key(static_cast<uint8_t>(std::toupper(*b) & 0x1F));  // Ctrl-C: Ctrl-Break
      return std::nullopt;
    case Modifier::shift: return std::nullopt;  // a capital is written as itself
  }
  return std::nullopt;
}

// Every named key once, plain names before the forms that give the same key.
std::vector<std::pair<Event, std::string>> all_names() {
  std::vector<std::pair<Event, std::string>> names;
  auto add = [&](const std::string& name) {
    // Names that key_of_name refuses are skipped, so the loops may offer combinations that do not
    // exist, such as Shift-A. Several names may give one event: Enter, Shift-Enter and Ctrl-M are
    // all byte 0Dh, and name_of_key finds the one added first.
    if (auto e = key_of_name(name)) names.emplace_back(*e, name);
  };
  for (const auto& k : named_keys) add(std::string(k.name));
  for (int n = 1; n <= 12; ++n) add("F" + std::to_string(n));
  for (int b = 0x21; b < 0xFF; ++b)
    if (b != 0x7F) add(cp437_to_utf8(static_cast<uint8_t>(b)));
  for (const auto& m : modifier_names) {
    for (const auto& k : named_keys) add(std::string(m.prefix) + std::string(k.name));
    for (int n = 1; n <= 12; ++n) add(std::string(m.prefix) + "F" + std::to_string(n));
    // Both cases of a letter give the same name here, Ctrl-A and not Ctrl-a; the second pair is
    // never reached.
    for (int b = 0x21; b < 0x7F; ++b) add(std::string(m.prefix) + static_cast<char>(std::toupper(b)));
  }
  return names;
}

// ---- lines -----------------------------------------------------------------

struct Token {
  // Keeps a quoted "wait" apart from the word wait, and lets an empty text still be a token.
  bool quoted = false;
  std::string text;
};

// The words and quoted texts of a line, its comment left off. Throws a bare message.
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // Inside a word, as in A#1, or between quotes, a # is text.
    if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      // i starts past the opening quote and ends past the closing one. Two quotes in a row are one
      // quote of the text: "a""b" gives a"b.
      for (++i;; ++i) {
        if (i >= line.size()) throw KeyScriptError("a text without its closing quote (a quote inside is written \"\")");
        if (line[i] != '"') {
          t.text += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          t.text += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      // Without this check "a"b would pass as two tokens.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t')
        throw KeyScriptError("a blank must follow the closing quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text += line[i++];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::string cp437_text(const std::string& text, const char* what) {
  auto bytes = utf8_to_cp437_string(text);
  if (!bytes) throw KeyScriptError(std::string(what) + " \"" + text + "\" holds a character the PC's code page lacks");
  // Where char is signed, bytes from 80h up are negative, and without the cast they would count as
  // control characters.
  for (char c : *bytes)
    if (static_cast<uint8_t>(c) < 0x20 && c != '\t')
      throw KeyScriptError(std::string(what) + " holds a control character");
  return *bytes;
}

ScriptStep parse_wait(const std::vector<Token>& t) {
  WaitStep w;
  std::size_t text_at = 1;
  // Three tokens with a bare second one mean that seconds are given: wait 60 "READY" sets 60 and
  // moves text_at to 2. In wait "A" "B" text_at stays 1, and the count below refuses the line.
  if (t.size() == 3 && !t[1].quoted) {
    const std::string& s = t[1].text;
    // At most six digits reach stoi, so it cannot overflow; anything else becomes 0 and fails the
    // range check.
    const bool digits = !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    const int seconds = digits ? std::stoi(s) : 0;
    if (seconds < 1 || seconds > longest_wait_s)
      throw KeyScriptError("wait " + s + ": the seconds must be a whole number from 1 to " +
                           std::to_string(longest_wait_s));
    w.timeout_s = seconds;
    text_at = 2;
  }
  if (t.size() != text_at + 1 || !t[text_at].quoted)
    throw KeyScriptError("wait takes a text in quotes, and the seconds before it if not 30: wait 60 \"TEXT\"");
  w.text = t[text_at].text;
  if (w.text.empty()) throw KeyScriptError("wait for an empty text is always over");
  w.cp437 = cp437_text(w.text, "the text");
  return w;
}

ScriptStep parse_type(const std::vector<Token>& t) {
  if (t.size() != 2 || !t[1].quoted) throw KeyScriptError("type takes one text in quotes: type \"C:\\KELV\"");
  if (t[1].text.empty()) throw KeyScriptError("type of an empty text types nothing");
  KeysStep k;
  // Converting first gives one key for each character of the PC: é is two bytes in UTF-8 but the
  // single byte 82h here.
  for (char c : cp437_text(t[1].text, "the text")) k.events.push_back(byte_key(static_cast<uint8_t>(c)));
  return k;
}

ScriptStep parse_screenshot(const std::vector<Token>& t) {
  if (t.size() != 2) throw KeyScriptError("screenshot takes one name: screenshot welcome");
  const std::string& name = t[1].text;
  // No slash and no leading dot: the name cannot carry a directory part or be "..".
  const bool plain = !name.empty() && name.size() <= 100 && name[0] != '.' &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
                     });
  if (!plain)
    throw KeyScriptError("screenshot " + name + ": the name is letters, digits, - _ and . (not first), as welcome");
  return ScreenshotStep{name};
}

// The lines that start with a word of the language; any other line is one key.
struct LineWord {
  std::string_view word;
  ScriptStep (*parse)(const std::vector<Token>&);
};
constexpr std::array<LineWord, 3> line_words = {
    {{"wait", parse_wait}, {"type", parse_type}, {"screenshot", parse_screenshot}}};

// Gives nothing for a blank line or one with only a comment. The words of the language must match
// in lower case, unlike key names, so Wait is looked up as a key and fails.
std::optional<ScriptStep> parse_line(std::string_view line) {
  const std::vector<Token> t = tokens_of(line);
  if (t.empty()) return std::nullopt;
  if (t[0].quoted) throw KeyScriptError("a text in quotes needs type or wait before it");
  for (const auto& w : line_words)
    if (t[0].text == w.word) return w.parse(t);
  if (t.size() > 1) throw KeyScriptError("one key to a line: \"" + std::string(line) + "\"");
  auto key = key_of_name(t[0].text);
  if (!key)
    throw KeyScriptError("unknown key \"" + t[0].text +
                         "\" (Enter Esc Tab Space Backspace Up Down Left Right Home End PgUp PgDn Ins Del F1-F12, "
                         "with Ctrl- Alt- Shift- before it, or one character)");
  return KeysStep{{*key}};
}

}  // namespace

std::optional<Event> key_of_name(std::string_view name) {
  // Must come before the prefixes: Ctrl- would be cut off, and Break is no key in named_keys.
  if (same_word(name, "Ctrl-Break")) return Event{EventKind::ctrl_break, {}};
  // One prefix at most is cut, so Ctrl-Alt-Del names no key. Something must follow the prefix; in
  // Alt-- that is the minus key.
  for (const auto& m : modifier_names)
    if (name.size() > m.prefix.size() && same_word(name.substr(0, m.prefix.size()), m.prefix))
      return base_key(name.substr(m.prefix.size()), m.mod);
  return base_key(name, Modifier::none);
}

std::optional<std::string> name_of_key(const Event& e) {
  // Built at the first call and kept, as it tries several hundred names.
  static const std::vector<std::pair<Event, std::string>> names = all_names();
  for (const auto& [key, name] : names)
    if (key == e) return name;
  return std::nullopt;
}

// The reverse of the quoting tokens_of undoes: a"b becomes "a""b".
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

KeyScript parse_key_script(std::string_view text, const std::string& source) {
  KeyScript script;
  script.source = source;
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    try {
      // Lines without a step are left out, so each step carries its own line number for later
      // messages. The first bad line ends the whole parse.
      if (auto step = parse_line(line)) script.lines.push_back({lines.number(), std::move(*step)});
    } catch (const KeyScriptError& e) {
      throw KeyScriptError(source + ":" + std::to_string(lines.number()) + ": " + e.what());
    }
  }
  script.last_line = lines.number();
  return script;
}

// A script is read up to a bound, so that a device without end is named as no script
// instead of read for ever. A pipe may bring it.
KeyScript load_key_script(const std::filesystem::path& file) {
  try {
    return parse_key_script(read_host_text_file(file, HostTextFileKind{"key script", max_script_bytes}),
                            file.string());
  } catch (const HostTextFileError& e) {
    // Callers thus meet a file that cannot be read as the same error type as a bad line.
    throw KeyScriptError(e.what());
  }
}

}  // namespace platform::console
