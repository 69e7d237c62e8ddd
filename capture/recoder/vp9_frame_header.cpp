#include "vp9_frame_header.h"

namespace ralvex {

namespace {

// The first byte of a profile 0 frame, from its top bit: frame_marker (2
// bits, 0b10), profile (2 bits), show_existing_frame, frame_type (0: key),
// show_frame, error_resilient_mode.
constexpr unsigned char kMarkerAndProfileMask = 0xf0;
constexpr unsigned char kProfile0Marker = 0x80;
constexpr unsigned char kShowExisting = 0x08;
constexpr unsigned char kInterFrame = 0x04;
constexpr unsigned char kShown = 0x02;
constexpr unsigned char kErrorResilient = 0x01;

// Several frames in one packet end with an index whose first and last bytes
// are 0b110xxxxx.
bool is_superframe(std::span<const unsigned char> packet) {
  return !packet.empty() && (packet.back() & 0xe0) == 0xc0;
}

int lowest_slot(unsigned flags) {
  for (int slot = 0; slot < 8; ++slot) {
    if (flags & (1u << slot)) return slot;
  }
  return -1;
}

}  // namespace

int slot_holding(std::span<const unsigned char> frame) {
  if (frame.size() < 3 || is_superframe(frame)) return -1;
  const unsigned char first = frame[0];
  if ((first & kMarkerAndProfileMask) != kProfile0Marker || (first & kShowExisting) || !(first & kShown)) return -1;
  // A keyframe refreshes every slot.
  if (!(first & kInterFrame)) return 0;
  // A shown inter frame: refresh_frame_flags follow reset_frame_context,
  // two bits that an error-resilient frame leaves out.
  const unsigned bits = (unsigned{frame[1]} << 8) | frame[2];
  const unsigned refresh = (first & kErrorResilient) ? bits >> 8 : (bits >> 6) & 0xff;
  return lowest_slot(refresh);
}

std::array<unsigned char, 1> show_existing_frame(int slot) {
  return {static_cast<unsigned char>(kProfile0Marker | kShowExisting | (slot & 7))};
}

}  // namespace ralvex
