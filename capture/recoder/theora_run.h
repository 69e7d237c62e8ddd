// Encoding one run with a libtheora encoder of its own, on a worker.
#pragma once

#include <cstdint>

#include "run.h"
#include "theora_setup.h"

namespace ralvex {

// What every run's encoder is made from; read by the workers, never changed.
struct TheoraRunSettings {
  int width = 0, height = 0;
  int32_t rate = 0;
  OwnedPacket setup_header;  // the stream's: every run's must be the same
};

struct TheoraRunResult {
  TheoraFailure failure;
  bool setup_header_differs = false;
  bool out_of_memory = false;
};

// One packet per output frame to deliver, with the granule positions of the
// whole stream, the stream's last carrying the end mark. Pictures are let
// go as soon as they are encoded. A repeat is a Theora duplicate frame; a
// coded repeat, and the stream's last frame, are keyframes, since an inter
// frame of an unchanged picture is empty.
TheoraRunResult encode_theora_run(Run& run, const TheoraRunSettings& settings, const Deliver& deliver);

}  // namespace ralvex
