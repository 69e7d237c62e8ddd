// What every Theora encoder of ralvex shares: the settings, an owner for
// the encoder state, and the three header packets.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <vector>

#include "owned_packet.h"

namespace ralvex {

// The legacy interface encodes whole 16x16 blocks.
inline int round_up_16(int n) { return (n + 15) & ~15; }

// Every output frame within a run of this many has the run's keyframe as
// its reference: the forced keyframe interval.
constexpr int kKeyframeInterval = 64;

// The settings table, for a picture of width x height (encoded padded to
// multiples of 16, the picture region at the origin) at rate frames per
// second. info must have been through theora_info_init.
void apply_theora_settings(theora_info& info, int width, int height, int32_t rate);

// A libtheora failure: the call's name and its negative result.
struct TheoraFailure {
  const char* call = nullptr;
  int result = 0;
  // The result can only mean that memory ran out.
  bool out_of_memory = false;
};

// One encoder with the settings above, cleared when it goes.
class TheoraEncoderState {
 public:
  TheoraEncoderState(int width, int height, int32_t rate);
  ~TheoraEncoderState();
  TheoraEncoderState(const TheoraEncoderState&) = delete;
  TheoraEncoderState& operator=(const TheoraEncoderState&) = delete;

  // Set when theora_encode_init failed; nothing else may be called then.
  const TheoraFailure& init_failure() const { return init_failure_; }
  theora_state* get() { return &state_; }
  int granule_shift() const { return granule_shift_; }

 private:
  theora_state state_{};
  TheoraFailure init_failure_;
  int granule_shift_ = 0;
};

struct TheoraHeaders {
  OwnedPacket identification, comment, setup;
};

// The headers of an encoder, with the stream's comment tags. Returns the
// failing call instead when one fails.
TheoraFailure encode_headers(TheoraEncoderState& encoder, TheoraHeaders& headers);

// Only the setup header, which every run's encoder must share with the
// stream's.
TheoraFailure encode_setup_header(TheoraEncoderState& encoder, OwnedPacket& setup);

}  // namespace ralvex
