// The ports a text-mode program touches: the interrupt controllers, the timer chip,
// the keyboard controller and port 61h, the clock chip, the A20 gate, the display
// controller and its status, the VGA's colour registers. Other ports read FFh.
#include "platform/pc/bios/bios.h"
#include "platform/pc/bios/data_area.h"
#include "platform/pc/bios/monotonic_clock.h"

namespace platform::pc {

namespace {
constexpr int64_t refresh_toggle_ns = 15'085;  // port 61h bit 4 changes at every memory refresh
constexpr int64_t beep_gap_ns = 250'000'000;   // a tune of many notes rings the console's bell once
}  // namespace

uint8_t Bios::port_in(uint16_t port) {
  const int64_t now = monotonic_ns();
  breathe(now);
  const bool mono = screen_memory_.mode() == mode_mono_text;
  const uint16_t crtc = mono ? 0x3B4 : 0x3D4;
  if (port == crtc) return crtc_.selected();
  if (port == crtc + 1) return crtc_.read();
  if (port == (mono ? 0x3BA : 0x3DA)) {
    const uint8_t status = crtc_.status(now);
    // A monochrome card shows the vertical retrace as bit 7 low.
    return mono ? static_cast<uint8_t>((status & 0x01) | (status & 0x08 ? 0x00 : 0x80)) : status;
  }
  switch (port) {
    case 0x20:
    case 0xA0: return 0;  // nothing pending, nothing in service
    case 0x21: return pic_mask_;
    case 0xA1: return slave_pic_mask_;
    case 0x40:
    case 0x41:
    case 0x42: return pit_.read(static_cast<uint8_t>(port - 0x40), now);
    case 0x60: return keys_.read_data(now);
    case 0x61: {
      const bool refresh = (now / refresh_toggle_ns) & 1;
      return static_cast<uint8_t>((port61_ & 0x0F) | (refresh ? 0x10 : 0) | (pit_.out2(now) ? 0x20 : 0));
    }
    case 0x64: return keys_.status(now);
    case 0x71: return cmos_read(cmos_index_);
    case 0x92: return memory_.a20() ? 0x02 : 0x00;
    case 0x3C4: return sequencer_index_;
    case 0x3C5: return sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : 0xFF;
    case 0x3C7: return colours_.reading ? 0x03 : 0x00;
    case 0x3C8: return colours_.write_index;
    case 0x3C9: return colours_.read_data();
    case 0x3CC: return mono ? 0x66 : 0x67;
    case 0x3CE: return graphics_index_;
    case 0x3CF: return graphics_index_ < graphics_.size() ? graphics_[graphics_index_] : 0xFF;
    default: return 0xFF;
  }
}

void Bios::port_out(uint16_t port, uint8_t value) {
  const int64_t now = monotonic_ns();
  const bool mono = screen_memory_.mode() == mode_mono_text;
  const uint16_t crtc = mono ? 0x3B4 : 0x3D4;
  if (port == crtc) return crtc_.select(value);
  if (port == crtc + 1) {
    crtc_.write(value);
    follow_screen();  // the cursor registers moved the screen's cursor
    return;
  }
  switch (port) {
    case 0x21: pic_mask_ = value; break;
    case 0xA1: slave_pic_mask_ = value; break;
    case 0x40:
    case 0x41:
    case 0x42: pit_.write(static_cast<uint8_t>(port - 0x40), value, now); break;
    case 0x43: pit_.control(value, now); break;
    case 0x60:
      if (kbc_output_next_) {
        kbc_output_next_ = false;
        memory_.set_a20(value & 0x02);
      } else {
        keys_.answer(0xFA, now);  // the keyboard acknowledges a command
      }
      break;
    case 0x61: {
      const bool was_on = (port61_ & 0x03) == 0x03;
      port61_ = value;
      if (!was_on && (value & 0x03) == 0x03 && now - last_beep_ns_ >= beep_gap_ns) {
        last_beep_ns_ = now;
        machine_.beep();
      }
      break;
    }
    case 0x64:
      if (value == 0xD1) kbc_output_next_ = true;
      else if (value == 0xDD || value == 0xDF) memory_.set_a20(value == 0xDF);
      break;
    case 0x70: cmos_index_ = value & 0x7F; break;
    case 0x92: memory_.set_a20(value & 0x02); break;
    case 0x3C4: sequencer_index_ = value; break;
    case 0x3C5:
      if (sequencer_index_ < sequencer_.size()) sequencer_[sequencer_index_] = value;
      break;
    case 0x3C7:
      colours_.read_index = value;
      colours_.read_part = 0;
      colours_.reading = true;
      break;
    case 0x3C8:
      colours_.write_index = value;
      colours_.write_part = 0;
      colours_.reading = false;
      break;
    case 0x3C9: colours_.write_data(value); break;
    case 0x3CE: graphics_index_ = value; break;
    case 0x3CF:
      if (graphics_index_ < graphics_.size()) graphics_[graphics_index_] = value;
      break;
    default: break;  // nothing listens
  }
}

}  // namespace platform::pc
