#pragma once
// What the PC shows of its diskette drives beside the screen (in the terminal's
// title, below the screen): each drive's diskette by its label, and its place in the
// drive's list, "A: Kelvo System Disk (2 of 4)".
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/drives/drive.h"

namespace platform::pc {

// The label of a diskette: the profile's label=, else an image's own volume label,
// else the name of its folder or image file.
std::string diskette_label(const Medium& diskette, const std::string& volume_label = "");

struct DriveShown {
  char letter = 'A';
  std::optional<std::string> label;  // none: the drive is empty
  std::size_t number = 0;            // 1-based place of the diskette in the drive's list
  std::size_t count = 0;             // diskettes in the list
};

// "A: Kelvo System Disk (2 of 4)", "B: no diskette", drives apart by three blanks;
// empty when there is no diskette drive with diskettes.
std::string diskette_status_text(const std::vector<DriveShown>& drives);
std::string diskette_status_text(DriveTable& drives);

}  // namespace platform::pc
