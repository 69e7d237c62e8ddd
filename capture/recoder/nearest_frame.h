// Frame-rate conversion: each output tick gets the captured frame nearest
// to it in time.
#pragma once

#include <cstdint>

#include "kavrin.h"

namespace ralvex {

// True when the loop should move on to the next frame instead of writing
// the current one for this tick. A next frame with the same timestamp as
// the current one always takes over: the later capture is the newer
// picture, and the loop keeps moving, so it ends whatever the timestamps
// are. Dropping the later frame instead would hold the current frame across
// two decode calls, longer than the capture library keeps a frame intact.
inline bool next_frame_is_nearer(uint64_t tick, uint64_t current, uint64_t next) {
  if (next <= current) return true;
  const uint64_t dc = tick > current ? tick - current : current - tick;
  const uint64_t dn = tick > next ? tick - next : next - tick;
  return dc > dn;
}

// Runs the conversion. decode(KavrinFrame**) returns the library's result;
// write(const KavrinFrame*) emits a frame for one tick. Returns 0 when the
// stream ended, or the decode error code. A stream with no frame writes
// nothing; a stream with one frame writes it once. A decode error ends the
// stream as its end would, after the last frame decoded: the library keeps
// that frame intact through the failed call.
//
// A capture time that goes back is a break in the capture's clock (it was
// set back), not a sign that what follows is old: the frame before the
// break goes out at least once, the frame after it at the next tick, and
// the frames after that keep their spacing from it.
template <typename Decode, typename Write>
int nearest_frame_loop(uint32_t step, Decode&& decode, Write&& write) {
  KavrinFrame* current = nullptr;
  KavrinFrame* next = nullptr;
  const auto ended = [](int r, const KavrinFrame* f) {
    return r == KAVRIN_END_OF_STREAM || (r == 0 && f == nullptr);
  };
  int r = decode(&current);
  if (ended(r, current)) return 0;
  if (r != 0) return r;
  uint64_t tick = current->timestamp;
  uint64_t current_time = current->timestamp;
  // Added to capture times after a break, modulo 2^64.
  uint64_t clock_offset = 0;
  bool current_written = false;
  const auto write_current = [&] {
    write(static_cast<const KavrinFrame*>(current));
    current_written = true;
    // Saturates, so that capture times near the end of the range cannot
    // wrap the tick around and repeat a frame without end.
    tick = tick > UINT64_MAX - step ? UINT64_MAX : tick + step;
  };
  for (;;) {
    r = decode(&next);
    if (ended(r, next)) {
      r = 0;
      break;
    }
    if (r != 0) break;
    uint64_t next_time = next->timestamp + clock_offset;
    if (next_time < current_time) {
      if (!current_written) write_current();
      clock_offset = tick - next->timestamp;
      next_time = tick;
    }
    while (!next_frame_is_nearer(tick, current_time, next_time)) write_current();
    current = next;
    current_time = next_time;
    current_written = false;
  }
  // The last frame has not been written yet: it goes out for the pending
  // tick, before a decode error is reported.
  write(static_cast<const KavrinFrame*>(current));
  return r;
}

}  // namespace ralvex
