// Uncompressed YUV4MPEG2 output, 4:2:0 with chroma planes of half the
// picture's size rounded up. Captures keep their rows bottom row first;
// rows go out from the last in memory to the first, so the video is upright.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder.h"

namespace ralvex {

class TY4MEncoder : public IEncoder {
 public:
  ~TY4MEncoder() override {}
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

 private:
  std::vector<uint8_t> grey_;  // a chroma row for pictures one pixel high
};

}  // namespace ralvex
