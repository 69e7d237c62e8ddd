#include "nearest_frame.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// A stream of frames with the given timestamps; the pictures are unused,
// so each frame's picture pointer carries its index instead.
class FakeStream {
 public:
  explicit FakeStream(std::vector<uint64_t> times, int fail_at = -1, int fail_code = 10)
      : fail_at_(fail_at), fail_code_(fail_code) {
    for (size_t i = 0; i < times.size(); ++i) {
      frames_.push_back(KavrinFrame{times[i], reinterpret_cast<const uint8_t*>(i + 1)});
    }
  }
  int decode(KavrinFrame** out) {
    *out = nullptr;
    if (calls_++ == fail_at_) return fail_code_;
    if (next_ >= frames_.size()) return KAVRIN_END_OF_STREAM;
    *out = &frames_[next_++];
    return 0;
  }

 private:
  std::deque<KavrinFrame> frames_;
  size_t next_ = 0;
  int calls_ = 0;
  int fail_at_;
  int fail_code_;
};

struct Conversion {
  int result;
  std::vector<int> written;  // indices of the frames written, in order
};

Conversion convert(int rate, std::vector<uint64_t> times, int fail_at = -1) {
  FakeStream stream(std::move(times), fail_at);
  Conversion run{};
  run.result = ralvex::nearest_frame_loop(
      static_cast<uint32_t>(1000000 / rate), [&](KavrinFrame** slot) { return stream.decode(slot); },
      [&](const KavrinFrame* f) { run.written.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(f->picture)) - 1); });
  return run;
}

using Frames = std::vector<int>;

TEST(NearestFrame, EachTickGetsTheNearestFrame) {
  // Ticks 0, 40000, 80000 get the first, second and third frames.
  EXPECT_EQ(convert(25, {0, 30000, 100000}).written, (Frames{0, 1, 2}));
  // Frames nearest to no tick are dropped.
  EXPECT_EQ(convert(25, {0, 10000, 20000, 40000}).written, (Frames{0, 3}));
  // A tie goes to the earlier frame, so the first repeats at tick 20000.
  EXPECT_EQ(convert(50, {0, 40000}).written, (Frames{0, 0, 1}));
  EXPECT_EQ(convert(25, {0, 10000}).written, (Frames{0, 1}));
  // A long gap repeats the frame before it for every tick nearer to it.
  EXPECT_EQ(convert(10, {1000, 350000, 360000}).written, (Frames{0, 0, 1, 1, 2}));
}

TEST(NearestFrame, TheFirstTickIsTheFirstCaptureTime) {
  EXPECT_EQ(convert(25, {5000000, 5040000, 5080000}).written, (Frames{0, 1, 2}));
}

TEST(NearestFrame, TheStepIsNotCorrectedForItsTruncation) {
  // At 30 fps the step is 33333 us, so tick 30 is at 999990, nearer to the
  // frame at 999990 than to the one at 1000000.
  Frames expected(16, 0);
  expected.insert(expected.end(), 15, 1);
  expected.push_back(2);
  EXPECT_EQ(convert(30, {0, 999990, 1000000}).written, expected);
}

TEST(NearestFrame, RepeatedTimesTakeTheLaterFrameAndTheLoopEnds) {
  EXPECT_EQ(convert(25, {0, 0}).written, (Frames{1}));
  EXPECT_EQ(convert(25, {0, 40000, 40000, 80000}).written, (Frames{0, 2, 3}));
  EXPECT_EQ(convert(25, {7, 7, 7, 7}).written, (Frames{3}));
}

TEST(NearestFrame, AClockSetBackKeepsEveryFrameAndItsSpacing) {
  // The frame before the step goes out, the one after it at the next tick.
  EXPECT_EQ(convert(25, {0, 40000, 10000, 50000, 80000}).written, (Frames{0, 1, 2, 3, 4}));
  EXPECT_EQ(convert(25, {80000, 40000, 0}).written, (Frames{0, 1, 2}));
  // 100 frames at 40 ms, then 100 whose times start again 2 s earlier.
  std::vector<uint64_t> times;
  for (uint64_t i = 0; i < 100; ++i) times.push_back(i * 40000);
  for (uint64_t i = 0; i < 100; ++i) times.push_back(1960000 + i * 40000);
  Frames all(200);
  for (int i = 0; i < 200; ++i) all[i] = i;
  EXPECT_EQ(convert(25, times).written, all);
  // After the step the spacing holds: a frame 80 ms on repeats for a tick.
  EXPECT_EQ(convert(25, {0, 40000, 0, 80000}).written, (Frames{0, 1, 2, 2, 3}));
}

TEST(NearestFrame, TimesAtTheEndOfTheRangeDoNotWrapTheTick) {
  const uint64_t top = UINT64_MAX;
  EXPECT_EQ(convert(25, {top - 50000, top - 10000, top}).written, (Frames{0, 1, 2}));
  EXPECT_EQ(convert(1, {top - 1, top}).written, (Frames{0, 1}));
}

TEST(NearestFrame, ShortStreams) {
  EXPECT_EQ(convert(25, {}).written, Frames{});
  EXPECT_EQ(convert(25, {}).result, 0);
  EXPECT_EQ(convert(25, {123}).written, (Frames{0}));
  EXPECT_EQ(convert(25, {123}).result, 0);
}

TEST(NearestFrame, DecodeErrorsStopTheLoopWithTheirCode) {
  const Conversion first = convert(25, {0, 40000, 80000}, 0);
  EXPECT_EQ(first.result, 10);
  EXPECT_EQ(first.written, Frames{});
  const Conversion second = convert(25, {0, 40000, 80000}, 1);
  EXPECT_EQ(second.result, 10);
  EXPECT_EQ(second.written, Frames{0});
  // Every frame decoded goes out as the end of the stream would have it,
  // the pending one included.
  const Conversion later = convert(25, {0, 40000, 80000, 120000}, 3);
  EXPECT_EQ(later.result, 10);
  EXPECT_EQ(later.written, (Frames{0, 1, 2}));
}

TEST(NearestFrame, ANullFrameEndsTheStreamLikeTheEndCode) {
  int calls = 0;
  KavrinFrame frames[2] = {{0, nullptr}, {40000, nullptr}};
  std::vector<uint64_t> written;
  const int r = ralvex::nearest_frame_loop(
      40000,
      [&](KavrinFrame** slot) {
        *slot = calls < 2 ? &frames[calls] : nullptr;
        ++calls;
        return 0;
      },
      [&](const KavrinFrame* f) { written.push_back(f->timestamp); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(written, (std::vector<uint64_t>{0, 40000}));
}

}  // namespace
