#include "run_parallel_writer.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "die.h"

namespace ralvex {

namespace {

// How far the conversion side may be ahead of the worker on the newest run.
constexpr size_t kPicturesAhead = 16;

// A worker that finishes a run starts the next one at once only if every
// run between them is already copied: up to a run for each other worker,
// and a few frames ahead on the newest. More would only cost memory.
size_t most_pictures_waiting(int workers) {
  return static_cast<size_t>(workers - 1) * kRunLength + kPicturesAhead;
}

// Whatever the budget, the newest run's worker must be able to go on: it
// takes a picture once the frames of the coded ending after it are there,
// and while a full run waits for them those frames wait too.
constexpr size_t kLeastPicturesWaiting = kCodedEnding + 2;

// The capture library holds two pictures and a payload while it decodes.
constexpr size_t kDecoderPictures = 3;

// Past this many workers, the conversion side would spend more time
// compressing pictures than the workers give it per picture: zstd then
// spreads each picture over threads of its own, one for this many workers.
constexpr int kWorkersPerCompressionThread = 8;

}  // namespace

RunTuning run_tuning;

void die_out_of_memory(const PictureGeometry& geometry) {
  die("Out of memory for a %dx%d frame", geometry.padded_width, geometry.padded_height);
}

RunParallelWriter::RunParallelWriter(const PictureGeometry& geometry, int most_workers,
                                     std::function<void(const PacketData&)> put, EncodeRun encode)
    : geometry_(geometry) {
  // A run goes to a worker as it starts filling, so every worker has one
  // while the conversion side fills the newest.
  workers_ = run_tuning.workers > 0 ? run_tuning.workers : cpus_available();
  if (most_workers > 0) workers_ = std::min(workers_, most_workers);
  try {
    upright_ = std::make_unique<UprightPicture>(geometry_);
    compressor_ = std::make_unique<PictureCompressor>(geometry_.padded_bytes(),
                                                      workers_ / kWorkersPerCompressionThread);
  } catch (const std::bad_alloc&) {
    die_out_of_memory(geometry_);
  }
  // Pictures waiting for a worker are compressed copies: the budget bounds
  // their bytes and those of the packets waiting for the runs before
  // theirs, so that large captures get less ahead of their workers rather
  // than more memory. It covers the reading side's own buffers too, and
  // the pictures that go out past it whatever it holds: only the workers'
  // encoders are beyond it.
  const size_t fixed = kDecoderPictures * geometry_.padded_bytes() + upright_->size() +
                       compressor_->memory_bytes() + kLeastPicturesWaiting * compressor_->memory_bytes();
  budget_ = std::make_shared<MemoryBudget>(run_tuning.budget - std::min(run_tuning.budget, fixed),
                                           kLeastPicturesWaiting, most_pictures_waiting(workers_));
  delivery_ = std::make_unique<OrderedDelivery>(std::move(put), budget_);
  try {
    pool_ = std::make_unique<RunPool>(workers_, *delivery_, std::move(encode));
  } catch (const std::system_error& e) {
    die("Could not start an encoding thread: %s", e.what());
  }
}

RunParallelWriter::~RunParallelWriter() {
  if (filling_) filling_->abandon();
  if (delivery_) delivery_->abandon();
  pool_.reset();
}

void RunParallelWriter::add(const KavrinFrame& frame) {
  // A full run stays open until the frames after it cannot be the stream's
  // last: until then its own last frames may belong to the coded ending.
  // It is sealed before another picture is copied, so that its worker can
  // give pictures back.
  if (filling_ && filling_->full() && waiting_.size() == kCodedEnding - 1) {
    filling_->seal();
    start_run();
  }
  if (!filling_) start_run();
  const bool same = last_picture_ && upright_->shows(frame);
  if (!same) {
    upright_->copy_from(frame);
    try {
      last_picture_ = std::make_shared<const CompressedPicture>(compressor_->compress(upright_->bytes()), budget_);
    } catch (const std::bad_alloc&) {
      die_out_of_memory(geometry_);
    }
  }
  if (filling_->full()) {
    waiting_.push_back({last_picture_, same});
  } else {
    filling_->add(last_picture_, same);
  }
  ++frames_taken_;
}

void RunParallelWriter::finish() {
  if (filling_) {
    // The coded ending may begin in the full run before the last frames.
    if (!waiting_.empty()) {
      filling_->seal(kCodedEnding - static_cast<int>(waiting_.size()));
      start_run();
    }
    filling_->seal_at_stream_end();
    filling_.reset();
  }
  last_picture_.reset();
  delivery_->wait_until_out(runs_started_);
  pool_.reset();
}

// The new run begins with the frames that waited for it.
void RunParallelWriter::start_run() {
  // Memory stays flat: the oldest runs go out before another is filled.
  const auto in_flight = static_cast<uint64_t>(workers_);
  if (runs_started_ >= in_flight) delivery_->wait_until_out(runs_started_ + 1 - in_flight);
  filling_ = std::make_shared<Run>(frames_taken_ - waiting_.size());
  ++runs_started_;
  pool_->hand_over(filling_);
  for (auto& frame : waiting_) filling_->add(std::move(frame.picture), frame.same_as_previous);
  waiting_.clear();
}

}  // namespace ralvex
