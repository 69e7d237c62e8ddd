// Uncompressed YUV4MPEG2 output. Rows go out from the last in memory to the
// first, so the video is the capture mirrored top to bottom.
#pragma once

#include "encoder.h"

namespace ralvex {

class TY4MEncoder : public IEncoder {
 public:
  ~TY4MEncoder() override {}
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;
};

}  // namespace ralvex
