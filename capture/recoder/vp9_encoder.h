// WebM with VP9 through libvpx, for today's web browsers. The output
// frames are cut into runs, each encoded on a worker thread by an encoder
// of its own, and each run is a cluster of its own, begun by its keyframe.
// Captures keep their rows bottom row first; the encoders get them top row
// first, so the video is upright.
#pragma once

#include <memory>
#include <optional>

#include "encoder.h"
#include "run_parallel_writer.h"
#include "vp9_run.h"
#include "webm_muxer.h"

namespace ralvex {

class TWebmVp9Encoder : public IEncoder {
 public:
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

  int workers() const { return runs_->workers(); }

 private:
  void check_run(const Vp9RunResult& result) const;

  std::optional<PictureGeometry> geometry_;
  std::unique_ptr<WebmMuxer> muxer_;
  Vp9KeyframeCache keyframes_;
  Vp9RunSettings settings_;
  // Last, so that its workers stop before what they put into goes.
  std::unique_ptr<RunParallelWriter> runs_;
};

}  // namespace ralvex
