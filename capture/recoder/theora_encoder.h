// Ogg Theora output through libtheora's legacy encoding interface, one
// logical Ogg stream. The output frames are cut into runs of kRunLength,
// each encoded on a worker thread by an encoder of its own; the packets go
// into the stream in order, each keyframe on pages of its own. Captures
// keep their rows bottom row first; the encoders get them top row first,
// so the video is upright.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "encoder.h"
#include "ogg_muxer.h"
#include "ordered_delivery.h"
#include "run_pool.h"
#include "theora_run.h"
#include "upright_picture.h"

namespace ralvex {

// Set by benchmarks and tests only, never by the program: the number of
// workers (0: one per CPU the process may run on) and the bound on what the
// waiting pictures and packets take.
struct TheoraTuning {
  int workers = 0;
  size_t budget = size_t{1} << 30;
};
extern TheoraTuning theora_tuning;

class TOggTheoraEncoder : public IEncoder {
 public:
  TOggTheoraEncoder();
  ~TOggTheoraEncoder() override;
  void WriteHeader() override;
  void WriteFrame(const KavrinFrame* frame) override;
  void Finish() override;

  // What the waiting pictures and packets took at most, for benchmarks.
  MemoryBudget::Peaks budget_peaks() const { return budget_->peaks(); }

 private:
  void start_run();
  // On whichever thread brings it out, under the delivery's lock.
  void put(const PacketData& packet);
  void check_run(const TheoraRun& run) const;
  void check(const TheoraFailure& failure) const;
  [[noreturn]] void die_out_of_memory() const;

  std::optional<PictureGeometry> geometry_;
  std::shared_ptr<MemoryBudget> budget_;  // shared with the pictures, which may outlive this
  std::unique_ptr<UprightPicture> upright_;  // the last new frame, as copied
  std::unique_ptr<PictureCompressor> compressor_;
  std::unique_ptr<OggMuxer> muxer_;
  // The setup header waits for the first frame's packet: a stream without
  // frames ends on it.
  std::optional<OwnedPacket> held_setup_header_;
  std::unique_ptr<OrderedDelivery> delivery_;
  size_t max_runs_in_flight_ = 1;  // handed over and not yet in the output
  uint64_t runs_started_ = 0;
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
