// The conversion side of a run-parallel encoder: each new picture is copied
// upright and compressed, repeats are told apart, and the frames are cut
// into runs that workers encode at once, each with an encoder of its own.
// A run goes to a worker as it starts filling; its packets come out in run
// order. What the codecs differ in (their encoders and their container)
// comes in as handlers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "compressed_picture.h"
#include "kavrin.h"
#include "memory_budget.h"
#include "ordered_delivery.h"
#include "run.h"
#include "run_pool.h"
#include "upright_picture.h"

namespace ralvex {

// Set by benchmarks and tests only, never by the program: the number of
// workers (0: one per CPU the process may run on, within the codec's bound)
// and the bound on what the waiting pictures and packets take.
struct RunTuning {
  int workers = 0;
  size_t budget = size_t{1} << 30;
};
extern RunTuning run_tuning;

// "Out of memory for a WxH frame", with the padded size.
[[noreturn]] void die_out_of_memory(const PictureGeometry& geometry);

class RunParallelWriter {
 public:
  // most_workers bounds the encoders at work at once (0: no bound). put
  // puts a packet into the container, in stream order, under the
  // delivery's lock; encode runs on the workers. Dies when no worker can
  // start or memory is short.
  RunParallelWriter(const PictureGeometry& geometry, int most_workers, std::function<void(const PacketData&)> put,
                    EncodeRun encode);
  // A run still filling is given up, so that its worker does not wait for
  // frames, and nothing more goes out; the workers then finish what they
  // are encoding.
  ~RunParallelWriter();
  RunParallelWriter(const RunParallelWriter&) = delete;
  RunParallelWriter& operator=(const RunParallelWriter&) = delete;

  // Once for each output tick; the frame is only read.
  void add(const KavrinFrame& frame);
  // The stream ends: once this returns, every packet is out.
  void finish();

  int workers() const { return workers_; }
  // What the waiting pictures and packets took at most, for benchmarks.
  MemoryBudget::Peaks budget_peaks() const { return budget_->peaks(); }

 private:
  void start_run();

  const PictureGeometry geometry_;
  int workers_ = 1;
  std::shared_ptr<MemoryBudget> budget_;  // shared with the pictures, which may outlive this
  std::unique_ptr<UprightPicture> upright_;  // the last new frame, as copied
  std::unique_ptr<PictureCompressor> compressor_;
  std::unique_ptr<OrderedDelivery> delivery_;
  uint64_t runs_started_ = 0;
  std::unique_ptr<RunPool> pool_;
  std::shared_ptr<Run> filling_;  // handed over too, while it fills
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
