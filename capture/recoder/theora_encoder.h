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

// Set by benchmarks and tests only, never by the program: the number of
// workers (0: one per CPU the process may run on) and the bound on the
// waiting pictures' compressed bytes.
struct TheoraTuning {
  int workers = 0;
  size_t picture_budget = size_t{1} << 30;
};
extern TheoraTuning theora_tuning;

class TOggTheoraEncoder : public IEncoder {
 public:
  TOggTheoraEncoder();
  ~TOggTheoraEncoder() override;
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

  // What the waiting pictures took at most, for benchmarks.
  PictureBudget::Peaks picture_peaks() const { return budget_->peaks(); }

 private:
  void start_run();
  void mux_encoded_runs();  // those that are ready, in order, without waiting
  void mux(const TheoraRun& run);
  [[noreturn]] void die_out_of_memory() const;

  std::optional<PictureGeometry> geometry_;
  std::shared_ptr<PictureBudget> budget_;  // shared with the pictures, which may outlive this
  std::unique_ptr<UprightPicture> upright_;  // the last new frame, as copied
  std::unique_ptr<PictureCompressor> compressor_;
  std::unique_ptr<OggMuxer> muxer_;
  // The setup header waits for the first frame's packet: a stream without
  // frames ends on it.
  std::optional<OwnedPacket> held_setup_header_;
  size_t max_runs_in_flight_ = 1;  // handed over and not yet in the output
  std::unique_ptr<RunPool> pool_;
  std::shared_ptr<TheoraRun> filling_;  // handed over too, while it fills
  // Frames after a full run, which waits for kCodedEnding - 1 of them.
  struct WaitingFrame {
    std::shared_ptr<const CompressedPicture> picture;
    bool same_as_previous;
  };
  std::vector<WaitingFrame> waiting_;
  uint64_t frames_taken_ = 0;
  // The last picture copied, so that the same picture again is a repeat.
  std::shared_ptr<const CompressedPicture> last_picture_;
};

}  // namespace ralvex
