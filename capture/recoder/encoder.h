// The output writer that the conversion loop drives, chosen once at start-up.
#pragma once

#include "kavrin.h"

namespace ralvex {

class IEncoder {
 public:
  virtual ~IEncoder() {}
  // Once, after the stream is opened and before the first frame is decoded.
  virtual void WriteHeader() = 0;
  // Once for each output tick; the frame is only read.
  virtual void WriteFrame(const KavrinFrame* frame) = 0;
  // Once, after the last WriteFrame.
  virtual void Finish() = 0;
};

}  // namespace ralvex
