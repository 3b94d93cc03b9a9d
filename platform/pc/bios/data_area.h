#pragma once
// Where the BIOS keeps its state at 40:0, as programs read it there: each field's
// linear address.
#include <cstdint>

namespace platform::pc::data_area {

inline constexpr uint16_t segment = 0x40;
inline constexpr uint32_t base = 0x400;

inline constexpr uint32_t equipment = base + 0x10;       // word, as INT 11h gives it
inline constexpr uint32_t memory_kb = base + 0x13;       // word, as INT 12h gives it
inline constexpr uint32_t keyboard_flags = base + 0x17;  // shift states
inline constexpr uint32_t keyboard_flags2 = base + 0x18;
inline constexpr uint32_t keyboard_head = base + 0x1A;  // word: offset from 40:0 of the oldest key
inline constexpr uint32_t keyboard_tail = base + 0x1C;  // word: where the next key goes
inline constexpr uint16_t keyboard_buffer_start = 0x1E;  // offsets from 40:0: 16 words, 15 keys
inline constexpr uint16_t keyboard_buffer_end = 0x3E;
inline constexpr uint32_t video_mode = base + 0x49;
inline constexpr uint32_t columns = base + 0x4A;      // word
inline constexpr uint32_t page_bytes = base + 0x4C;   // word
inline constexpr uint32_t page_offset = base + 0x4E;  // word: the visible page's start in the segment
inline constexpr uint32_t cursor_positions = base + 0x50;  // 8 words: column low, row high
inline constexpr uint32_t cursor_shape = base + 0x60;      // word: end line low, start line high
// The shapes a text mode set leaves there (in the CGA's and MDA's lines, as a VGA keeps them).
inline constexpr uint16_t colour_cursor_shape = 0x0607, mono_cursor_shape = 0x0B0C;
inline constexpr uint32_t active_page = base + 0x62;
inline constexpr uint32_t crtc_base = base + 0x63;  // word: 3D4h, or 3B4h in mode 7
inline constexpr uint32_t mode_control = base + 0x65;
inline constexpr uint32_t palette = base + 0x66;
inline constexpr uint32_t tick_count = base + 0x6C;  // dword: ticks since midnight
inline constexpr uint32_t midnight = base + 0x70;    // set when the count passed midnight
inline constexpr uint32_t break_flag = base + 0x71;
inline constexpr uint32_t buffer_start = base + 0x80;  // word: the keyboard buffer's bounds
inline constexpr uint32_t buffer_end = base + 0x82;
inline constexpr uint32_t rows_minus_one = base + 0x84;
inline constexpr uint32_t char_height = base + 0x85;  // word
inline constexpr uint32_t video_control = base + 0x87;
inline constexpr uint32_t video_switches = base + 0x88;
inline constexpr uint32_t vga_flags = base + 0x89;
inline constexpr uint32_t display_combination = base + 0x8A;
inline constexpr uint32_t keyboard_mode = base + 0x96;  // bit 4: an enhanced keyboard
inline constexpr uint32_t keyboard_leds = base + 0x97;

inline constexpr uint32_t ticks_per_day = 0x1800B0;

}  // namespace platform::pc::data_area
