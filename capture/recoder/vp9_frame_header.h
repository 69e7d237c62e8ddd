// The little of VP9's uncompressed frame header that repeats need: which
// reference slots a coded frame refreshes, and a frame that shows a slot's
// frame again.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ralvex {

// A slot that holds the frame once it is decoded, for a shown profile 0
// frame; -1 when none does, or the frame is not one this can read (hidden,
// several frames in one packet).
int slot_holding(std::span<const unsigned char> frame);

// A one-byte frame that shows slot's frame again, changing no state of the
// decoder.
std::array<unsigned char, 1> show_existing_frame(int slot);

}  // namespace ralvex
