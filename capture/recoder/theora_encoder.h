// Ogg Theora output through libtheora's legacy encoding interface, one
// logical Ogg stream. The output frames are cut into runs of kRunLength,
// each encoded on a worker thread by an encoder of its own; the packets go
// into the stream in order, each keyframe at the start of a page. Captures keep their rows
// bottom row first; the encoders get them top row first, so the video is
// upright.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "encoder.h"
#include "ogg_muxer.h"
#include "run_pool.h"
#include "theora_run.h"
#include "upright_picture.h"

namespace ralvex {

class TOggTheoraEncoder : public IEncoder {
 public:
  TOggTheoraEncoder();
  ~TOggTheoraEncoder() override;
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

 private:
  void start_run();
  void mux_encoded_runs();  // those that are ready, in order, without waiting
  void mux(const TheoraRun& run);
  [[noreturn]] void die_out_of_memory() const;

  std::optional<PictureGeometry> geometry_;
  std::shared_ptr<PicturePool> pictures_;  // shared with the copies, which may outlive this
  std::unique_ptr<OggMuxer> muxer_;
  // The setup header waits for the first frame's packet: a stream without
  // frames ends on it.
  std::optional<OwnedPacket> held_setup_header_;
  size_t max_runs_in_flight_ = 1;  // handed over and not yet in the output
  std::unique_ptr<RunPool> pool_;
  std::shared_ptr<TheoraRun> filling_;  // handed over too, while it fills
  // Frames after a full run, which waits for kCodedEnding - 1 of them.
  struct WaitingFrame {
    std::shared_ptr<const UprightPicture> picture;
    bool same_as_previous;
  };
  std::vector<WaitingFrame> waiting_;
  uint64_t frames_taken_ = 0;
  // The last picture copied, so that the same picture again is a repeat.
  std::shared_ptr<const UprightPicture> last_picture_;
};

}  // namespace ralvex
