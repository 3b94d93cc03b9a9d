#pragma once
// Code page 437: the one table that turns the PC's 8-bit characters into Unicode
// (the terminal console draws with it; host file names are mapped through it).
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

extern const std::array<char32_t, 256> cp437_unicode;

// UTF-8 text of one CP437 character (control codes 00h-1Fh as their glyphs,
// 00h as a blank).
std::string cp437_to_utf8(uint8_t ch);
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Whole strings; decoding fails on bad UTF-8 or a character code page 437 lacks.
std::string cp437_string_to_utf8(const std::string& text);
std::optional<std::string> utf8_to_cp437_string(const std::string& utf8);

// The upper case of names, the one table of it: a-z and the code page 437 letters
// that have a capital of their own (the others stay as they are). The PC shows and
// finds every name through it, so a program that upper-cases a listed name with it
// gets exactly the name DOS lists.
std::string dos_upper(std::string_view text);

}  // namespace platform
