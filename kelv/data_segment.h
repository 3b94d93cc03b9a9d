#pragma once
// The launcher's data segment: every text it builds and the hand-off area, at fixed
// offsets. Nothing outside the hand-off area, the tails and the interpreter path is
// ever written.
#include <cstddef>

namespace kelv {

namespace layout {
inline constexpr std::size_t search_path = 0;        // "C:\KELV\GANTREX.EXE" and NUL
inline constexpr std::size_t program_path = 20;      // the same, with the found drive
inline constexpr std::size_t app_tail = 40;          // length 19, 19 characters, CR
inline constexpr std::size_t interpreter_tail = 64;  // length, "/C ", up to 80 characters, CR
inline constexpr std::size_t argument_tail = 152;    // length, up to 72 characters, CR
inline constexpr std::size_t interpreter_path = 228; // 80 bytes: COMSPEC, at most 79 characters and NUL
inline constexpr std::size_t handoff_area = 308;     // "1111111111", the buffer, the guard "$"
inline constexpr std::size_t buffer = handoff_area + 10;
inline constexpr std::size_t guard = buffer + 80;
inline constexpr std::size_t segment_bytes = 400;
}  // namespace layout

// The application tail's fields, from its length byte: the status digit, the buffer's
// offset and segment (five decimal digits each), then the home directory "C:\KELV\".
namespace app_tail_field {
inline constexpr std::size_t status = 1;
inline constexpr std::size_t buffer_offset = 2;
inline constexpr std::size_t buffer_segment = 7;
inline constexpr std::size_t home_drive = 12;
inline constexpr std::size_t number_digits = 5;
}  // namespace app_tail_field

inline constexpr std::size_t buffer_bytes = 80;
inline constexpr std::size_t app_tail_length = 19;
inline constexpr std::size_t max_argument_text = 72;
inline constexpr std::size_t max_comspec = 79;

}  // namespace kelv
