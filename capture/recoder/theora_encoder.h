// Ogg Theora output through libtheora's legacy encoding interface, one
// logical Ogg stream. The output frames are cut into runs, each encoded on
// a worker thread by an encoder of its own; the packets go into the stream
// in order, each keyframe on pages of its own. Captures keep their rows
// bottom row first; the encoders get them top row first, so the video is
// upright.
#pragma once

#include <memory>
#include <optional>

#include "encoder.h"
#include "ogg_muxer.h"
#include "run_parallel_writer.h"
#include "theora_run.h"

namespace ralvex {

class TOggTheoraEncoder : public IEncoder {
 public:
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

  // What the waiting pictures and packets took at most, for benchmarks.
  MemoryBudget::Peaks budget_peaks() const { return runs_->budget_peaks(); }

 private:
  // On whichever thread brings it out, under the delivery's lock.
  void put(const PacketData& packet);
  void check_run(const TheoraRunResult& result, uint64_t first_frame) const;
  void check(const TheoraFailure& failure) const;

  std::optional<PictureGeometry> geometry_;
  std::unique_ptr<OggMuxer> muxer_;
  // The setup header waits for the first frame's packet: a stream without
  // frames ends on it.
  std::optional<OwnedPacket> held_setup_header_;
  TheoraRunSettings settings_;
  // Last, so that its workers stop before what they put into goes.
  std::unique_ptr<RunParallelWriter> runs_;
};

}  // namespace ralvex
