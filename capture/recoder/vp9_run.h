// Encoding one run with a libvpx encoder of its own, on a worker.
#pragma once

#include <cstdint>

#include "run.h"
#include "vp9_keyframe_cache.h"
#include "vp9_setup.h"

namespace ralvex {

struct Vp9RunSettings {
  int width = 0, height = 0;
  int32_t rate = 0;
  Vp9KeyframeCache* keyframes = nullptr;  // shared by the workers
};

struct Vp9RunResult {
  Vp9Failure failure;
  bool out_of_memory = false;
};

// One packet per output frame to deliver, positioned by its frame number in
// the stream; the run's first is its keyframe. A repeat is a one-byte frame
// that shows the last shown frame again, which the encoder never sees.
// Pictures are let go as soon as they are encoded.
Vp9RunResult encode_vp9_run(Run& run, const Vp9RunSettings& settings, const Deliver& deliver);

}  // namespace ralvex
