// Frame-rate conversion: each output tick gets the captured frame nearest
// to it in time.
#pragma once

#include <cstdint>

#include "kavrin.h"

namespace ralvex {

// True when the loop should move on to the next frame instead of writing
// the current one for this tick. A next frame whose timestamp does not come
// after the current one (a repeated or backward capture time) always takes
// over: the later capture is the newer picture, and the loop keeps moving,
// so it ends whatever the timestamps are. Dropping the later frame instead
// would hold the current frame across two decode calls, longer than the
// capture library keeps a frame intact.
inline bool next_frame_is_nearer(uint64_t tick, uint64_t current, uint64_t next) {
  if (next <= current) return true;
  const uint64_t dc = tick > current ? tick - current : current - tick;
  const uint64_t dn = tick > next ? tick - next : next - tick;
  return dc > dn;
}

// Runs the conversion. decode(KavrinFrame**) returns the library's result;
// write(const KavrinFrame*) emits a frame for one tick. Returns 0 when the
// stream ended, or the decode error code. A stream with no frame writes
// nothing; a stream with one frame writes it once.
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
  for (;;) {
    r = decode(&next);
    if (ended(r, next)) break;
    if (r != 0) return r;
    while (!next_frame_is_nearer(tick, current->timestamp, next->timestamp)) {
      write(static_cast<const KavrinFrame*>(current));
      // Saturates, so that capture times near the end of the range cannot
      // wrap the tick around and repeat a frame without end.
      tick = tick > UINT64_MAX - step ? UINT64_MAX : tick + step;
    }
    current = next;
  }
  // The last frame has not been written yet: it goes out for the pending tick.
  write(static_cast<const KavrinFrame*>(current));
  return 0;
}

}  // namespace ralvex
