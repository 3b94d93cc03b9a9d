#pragma once
// The launcher: finds \KELV\GANTREX.EXE on C: to Z:, starts it, and runs the
// commands it leaves in the hand-off buffer until it leaves "$BYE$".
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/services.h"

namespace kelv {

inline constexpr uint16_t needed_paragraphs = 26250;
inline constexpr uint16_t kept_paragraphs = 256;

enum class Box { could_not_find, memory_overload, could_not_run };

// Runs the launcher; the exit code is 0 on every path.
int run_launcher(platform::Services sys);

// How the launcher's run ended: "$BYE$" (no box), or the error box it left, with what
// the launcher knows of the reason (empty where the box says it all).
struct Ending {
  std::optional<Box> box;
  std::string why;
};
// The same run, telling how it ended.
Ending launch(platform::Services sys);

// The pieces, open for tests.
// Copies COMSPEC from an environment block into the interpreter path (80 bytes):
// nothing is copied past 79 characters, and a value that long counts as none.
void find_comspec(std::span<const uint8_t> environment, std::span<uint8_t> interpreter_path);
// Whether the 2,000 cells of the start-up page hold blanks only.
bool screen_is_blank(const platform::Video& video, uint8_t mode, uint8_t page);
void draw_box(platform::Video& video, uint8_t mode, uint8_t attr, Box box);

// Carries out the command in the hand-off buffer of a data segment: builds the tails,
// starts the program (start gives the DOS error, or 0 when it ran) and writes the
// status digit into the application tail. Nothing outside the hand-off area, the
// tails and the interpreter path is written.
struct CommandOutcome {
  char status = '1';
  bool with_arguments = false;
};
using StartProgram = std::function<uint16_t(const std::string& program, const std::string& tail)>;
CommandOutcome carry_out_command(std::span<uint8_t> segment, const StartProgram& start,
                                 const std::function<void()>& clear_screen);

}  // namespace kelv
