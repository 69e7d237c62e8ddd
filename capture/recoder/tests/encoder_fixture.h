// What the encoder tests share: screen-like pictures in the capture layout,
// the encoder driven as the conversion loop drives it, and the measures of
// a decoded picture against its source.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kavrin.h"
#include "memory_output.h"
#include "run_state.h"

namespace encoder_test {

struct Picture {
  std::vector<uint8_t> bytes;  // the capture layout
};

// A screen-like picture: a gradient desktop and a block that moves.
inline Picture make_picture(int w, int h, int n) {
  const size_t luma = static_cast<size_t>(w) * h;
  Picture p;
  p.bytes.assign(luma + luma / 4 + static_cast<size_t>(w / 2) * (h / 2), 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool block = x >= n * 3 % w && x < n * 3 % w + w / 4 + 1 && y < h / 3 + 1;
      p.bytes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(block ? 235 : 40 + (x + 2 * y) % 120);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      p.bytes[luma + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(100 + x % 40);
      p.bytes[luma + luma / 4 + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(150 - y % 30);
    }
  }
  return p;
}

// Hands the encoder each frame in turn, as the conversion loop does: a
// frame handed over again is the same record.
template <class Encoder>
std::string encode_frames(int w, int h, const std::vector<const KavrinFrame*>& frames, int rate = 25,
                          const std::function<void(size_t)>& after_frame = [](size_t) {}) {
  ralvex::stream_info = KavrinStreamInfo{};
  ralvex::stream_info.frameWidth = w;
  ralvex::stream_info.frameHeight = h;
  ralvex::frame_rate = rate;
  ralvex::output_fd = encoder_test::open_memory_output();
  Encoder encoder;
  encoder.WriteHeader();
  for (size_t i = 0; i < frames.size(); ++i) {
    encoder.WriteFrame(frames[i]);
    after_frame(i);
  }
  encoder.Finish();
  return encoder_test::read_back_and_close(ralvex::output_fd);
}

template <class Encoder>
std::string encode(int w, int h, const std::vector<Picture>& pictures, int rate = 25) {
  std::vector<KavrinFrame> records;
  for (const auto& p : pictures) records.push_back({0, p.bytes.data()});
  std::vector<const KavrinFrame*> frames;
  for (const auto& r : records) frames.push_back(&r);
  return encode_frames<Encoder>(w, h, frames, rate);
}

// Mean squared error of a decoded luma plane against a picture's luma,
// compared upright (captures keep their rows bottom row first) or as stored.
inline double squared_error(const std::vector<uint8_t>& luma, const Picture& p, int w, int h, bool upright = true) {
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int got = luma[static_cast<size_t>(y) * w + x];
      const int want = p.bytes[static_cast<size_t>(upright ? h - 1 - y : y) * w + x];
      sum += (got - want) * (got - want);
    }
  }
  return sum / (static_cast<double>(w) * h);
}

inline double psnr(double mse) { return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); }

// Allows the process only one CPU while it lives; the encoder's workers are
// as many as the CPUs allowed.
class OnOneCpu {
 public:
  OnOneCpu() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~OnOneCpu() { sched_setaffinity(0, sizeof before_, &before_); }
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;

 private:
  cpu_set_t before_;
};

}  // namespace encoder_test
