#pragma once
// The PC's side of a child's terminal: libvterm over what the child writes (through
// the filter that keeps libvterm safe), drawn into the PC's cells. Kept from child to
// child; it takes the PC's screen only once a child writes something, so that a child
// that ends without output costs no drawing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/children/child_output_filter.h"
#include "platform/pc/screen/text_screen.h"

struct VTerm;

namespace platform::pc {

class ChildScreen {
 public:
  // What the terminal answers the child (replies to its queries) goes to *reply_fd,
  // read at each answer: the handle may change from child to child.
  explicit ChildScreen(const int& reply_fd);
  ~ChildScreen();
  ChildScreen(const ChildScreen&) = delete;
  ChildScreen& operator=(const ChildScreen&) = delete;

  // A new child starts on the PC's screen as it is now.
  void begin(TextScreen& screen);
  // What the child wrote, in any pieces.
  void write(std::string_view output);
  bool changed() const { return changed_; }
  // Brings the PC's cells up to date with the terminal.
  void update_cells();

 private:
  void take_screen();

  TextScreen* screen_ = nullptr;
  const int& reply_fd_;
  VTerm* vt_;
  ChildOutputFilter filter_;
  std::vector<uint8_t> base_attrs_;
  std::string passed_;  // what the filter passes on, kept for its room
  bool drawn_ = false;  // libvterm holds the PC's screen for this child
  bool changed_ = false;
};

}  // namespace platform::pc
