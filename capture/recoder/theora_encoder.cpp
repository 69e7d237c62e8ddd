#include "theora_encoder.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "die.h"
#include "run_state.h"

namespace ralvex {

namespace {

// A fixed serial number keeps the output reproducible; the file holds one
// logical stream, so there is nothing for it to be told apart from.
constexpr int kStreamSerial = 0x72616c76;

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

// Blocks of a megabyte or more (pictures, packets, the encoders' frames)
// go back to the kernel as they are freed: memory that the budget has let
// go is not kept resident for blocks of other sizes. Faulting such a block
// in again costs far less than encoding what it holds.
void return_large_blocks_when_freed() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

// The capture library holds two pictures and a payload while it decodes.
constexpr size_t kDecoderPictures = 3;

// Past this many workers, the conversion side would spend more time
// compressing pictures than the workers give it per picture: zstd then
// spreads each picture over threads of its own, one for this many workers.
constexpr int kWorkersPerCompressionThread = 8;

}  // namespace

TheoraTuning theora_tuning;

TOggTheoraEncoder::TOggTheoraEncoder() = default;

// A run still filling is given up, so that its worker does not wait for
// frames, and nothing more goes out; the pool then finishes what is being
// encoded.
TOggTheoraEncoder::~TOggTheoraEncoder() {
  if (filling_) filling_->abandon();
  if (delivery_) delivery_->abandon();
  pool_.reset();
}

void TOggTheoraEncoder::WriteHeader() {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  geometry_.emplace(w, h);
  return_large_blocks_when_freed();

  TheoraHeaders headers;
  {
    TheoraEncoderState first(w, h, frame_rate);
    check(first.init_failure());
    check(encode_headers(first, headers));
  }
  muxer_ = std::make_unique<OggMuxer>(output_fd, kStreamSerial);
  // The identification header is the first page, alone.
  muxer_->add(headers.identification.data());
  muxer_->add(headers.comment.data());
  held_setup_header_ = headers.setup;

  // A run goes to a worker as it starts filling, so every worker has one
  // while the conversion side fills the newest.
  const int workers = theora_tuning.workers > 0 ? theora_tuning.workers : cpus_available();
  max_runs_in_flight_ = static_cast<size_t>(workers);
  try {
    upright_ = std::make_unique<UprightPicture>(*geometry_);
    compressor_ = std::make_unique<PictureCompressor>(geometry_->padded_bytes(),
                                                      workers / kWorkersPerCompressionThread);
  } catch (const std::bad_alloc&) {
    die_out_of_memory();
  }
  // Pictures waiting for a worker are compressed copies: the budget bounds
  // their bytes and those of the packets waiting for the runs before
  // theirs, so that large captures get less ahead of their workers rather
  // than more memory. It covers the reading side's own buffers too, and
  // the pictures that go out past it whatever it holds: only the workers'
  // encoders are beyond it.
  const size_t fixed = kDecoderPictures * geometry_->padded_bytes() + upright_->size() +
                       compressor_->memory_bytes() + kLeastPicturesWaiting * compressor_->memory_bytes();
  budget_ = std::make_shared<MemoryBudget>(theora_tuning.budget - std::min(theora_tuning.budget, fixed),
                                           kLeastPicturesWaiting, most_pictures_waiting(workers));
  delivery_ = std::make_unique<OrderedDelivery>([this](const PacketData& packet) { put(packet); }, budget_);
  try {
    pool_ = std::make_unique<RunPool>(workers, RunSettings{w, h, frame_rate, std::move(headers.setup)}, *delivery_,
                                      [this](const TheoraRun& run) { check_run(run); });
  } catch (const std::system_error& e) {
    die("Could not start an encoding thread: %s", e.what());
  }
}

void TOggTheoraEncoder::WriteFrame(const KavrinFrame* frame) {
  // A full run stays open until the frames after it cannot be the stream's
  // last: until then its own last frames may belong to the coded ending.
  // It is sealed before another picture is copied, so that its worker can
  // give pictures back.
  if (filling_ && filling_->full() && waiting_.size() == kCodedEnding - 1) {
    filling_->seal();
    start_run();
  }
  if (!filling_) start_run();
  const bool same = last_picture_ && upright_->shows(*frame);
  if (!same) {
    upright_->copy_from(*frame);
    try {
      last_picture_ = std::make_shared<const CompressedPicture>(compressor_->compress(upright_->bytes()), budget_);
    } catch (const std::bad_alloc&) {
      die_out_of_memory();
    }
  }
  if (filling_->full()) {
    waiting_.push_back({last_picture_, same});
  } else {
    filling_->add(last_picture_, same);
  }
  ++frames_taken_;
}

void TOggTheoraEncoder::Finish() {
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
  if (held_setup_header_) {
    held_setup_header_->end_of_stream = true;
    muxer_->add(held_setup_header_->data());
    held_setup_header_.reset();
  }
  muxer_->flush();
  pool_.reset();
  muxer_.reset();
}

void TOggTheoraEncoder::die_out_of_memory() const {
  die("Out of memory for a %dx%d frame", geometry_->padded_width, geometry_->padded_height);
}

// The new run begins with the frames that waited for it.
void TOggTheoraEncoder::start_run() {
  // Memory stays flat: the oldest runs go out before another is filled.
  if (runs_started_ >= max_runs_in_flight_) delivery_->wait_until_out(runs_started_ + 1 - max_runs_in_flight_);
  filling_ = std::make_shared<TheoraRun>(frames_taken_ - waiting_.size());
  ++runs_started_;
  pool_->hand_over(filling_);
  for (auto& frame : waiting_) filling_->add(std::move(frame.picture), frame.same_as_previous);
  waiting_.clear();
}

void TOggTheoraEncoder::put(const PacketData& packet) {
  if (held_setup_header_) {
    muxer_->add(held_setup_header_->data());
    held_setup_header_.reset();
    // Frame data starts on a new page.
    muxer_->flush();
  }
  muxer_->add(packet);
}

// libtheora reports failures as negative results; they are fatal.
void TOggTheoraEncoder::check(const TheoraFailure& failure) const {
  if (!failure.call) return;
  if (!failure.out_of_memory) die_theora(failure.call, failure.result);
  char explanation[64];
  std::snprintf(explanation, sizeof explanation, "Out of memory for a %dx%d frame", geometry_->padded_width,
                geometry_->padded_height);
  die_theora(failure.call, failure.result, explanation);
}

void TOggTheoraEncoder::check_run(const TheoraRun& run) const {
  check(run.failure());
  if (run.ran_out_of_memory()) die_out_of_memory();
  if (run.setup_header_differs()) {
    die("Theora setup header of the encoder for frames from %llu differs from the stream's",
        static_cast<unsigned long long>(run.first_frame()));
  }
}

}  // namespace ralvex
