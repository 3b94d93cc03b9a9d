#pragma once
// Screenshots: the screen written, without touching it, as an SVG picture and as
// UTF-8 text into a folder, each file complete (a work file renamed into place) and
// none replacing another.
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/video.h"

namespace platform::pc {

// $XDG_STATE_HOME/kelvo/screenshots, or ~/.local/state/kelvo/screenshots.
std::filesystem::path default_screenshot_folder();

// The name of a screenshot taken at a local time: 2026-12-24_17-30-05.
std::string screenshot_name(std::time_t when);

// Writes NAME.svg and NAME.txt into the folder (made when missing); when either is
// there already, NAME-2, NAME-3 ... Gives the path of the SVG; throws
// std::runtime_error naming the file that cannot be written, leaving nothing behind.
std::filesystem::path write_screenshot(const Video& screen, const std::filesystem::path& folder,
                                       const std::string& name);

}  // namespace platform::pc
