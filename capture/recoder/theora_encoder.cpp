#include "theora_encoder.h"

#include <malloc.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "die.h"
#include "run_state.h"

namespace ralvex {

namespace {

// A fixed serial number keeps the output reproducible; the file holds one
// logical stream, so there is nothing for it to be told apart from.
constexpr int kStreamSerial = 0x72616c76;

// Pictures waiting for a worker are copies: this bounds them, so that large
// captures get less ahead of their workers rather than more memory.
constexpr size_t kPictureBudget = size_t{1} << 30;
// How far the conversion side may be ahead of the worker on the newest run.
constexpr size_t kPicturesAhead = 16;

// A worker that finishes a run starts the next one at once only if every
// run between them is already copied: up to a run for each other worker,
// and a few frames ahead on the newest. More would only cost fresh memory,
// which is what the pictures cost most. Three keep the newest run's worker
// going whatever the budget: it takes a picture once the next is there, and
// the conversion side holds the last one.
size_t most_pictures_waiting(int workers, size_t picture_bytes) {
  const size_t enough = static_cast<size_t>(workers - 1) * kKeyframeInterval + kPicturesAhead;
  return std::clamp<size_t>(kPictureBudget / picture_bytes, 3, enough);
}

// Every run's encoder and packets are freed on its worker. Kept by the
// allocator rather than given back to the kernel, that memory serves the
// next run there without being faulted in again.
void keep_freed_memory_for_reuse() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// libtheora reports failures as negative results; they are fatal.
void check(const TheoraFailure& failure) {
  if (failure.call) die_theora(failure.call, failure.result);
}

}  // namespace

TOggTheoraEncoder::TOggTheoraEncoder() = default;

// A run still filling is given up, so that its worker does not wait for
// frames; the pool then finishes what is being encoded.
TOggTheoraEncoder::~TOggTheoraEncoder() {
  if (filling_) filling_->abandon();
  pool_.reset();
}

void TOggTheoraEncoder::WriteHeader() {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  geometry_.emplace(w, h);
  keep_freed_memory_for_reuse();

  TheoraHeaders headers;
  {
    TheoraEncoderState first(w, h, frame_rate);
    check(first.init_failure());
    check(encode_headers(first, headers));
  }
  muxer_ = std::make_unique<OggMuxer>(output_fd, kStreamSerial);
  // The identification header is the first page, alone.
  muxer_->add(headers.identification);
  muxer_->add(headers.comment);
  held_setup_header_ = headers.setup;

  // A run goes to a worker as it starts filling, so every worker has one
  // while the conversion side fills the newest.
  const int workers = cpus_available();
  max_runs_in_flight_ = static_cast<size_t>(workers);
  pictures_ = std::make_shared<PicturePool>(geometry_->padded_bytes(),
                                            most_pictures_waiting(workers, geometry_->padded_bytes()));
  try {
    pool_ = std::make_unique<RunPool>(workers, RunSettings{w, h, frame_rate, std::move(headers.setup)});
  } catch (const std::system_error& e) {
    die("Could not start an encoding thread: %s", e.what());
  }
}

void TOggTheoraEncoder::WriteFrame(const KavrinFrame* frame) {
  // A full run is sealed only once another frame comes: the stream's last
  // run ends differently.
  if (filling_ && filling_->full()) {
    filling_->seal(false);
    filling_.reset();
  }
  if (!filling_) start_run();
  const bool same = last_picture_ && last_picture_->shows(*frame);
  if (!same) {
    try {
      last_picture_ = std::make_shared<const UprightPicture>(*geometry_, *frame, pictures_);
    } catch (const std::bad_alloc&) {
      die_out_of_memory();
    }
  }
  filling_->add(last_picture_, same);
  ++frames_taken_;
  mux_encoded_runs();
}

void TOggTheoraEncoder::Finish() {
  if (filling_) {
    filling_->seal(true);
    filling_.reset();
  }
  last_picture_.reset();
  while (auto run = pool_->take_oldest(true)) mux(*run);
  if (held_setup_header_) {
    held_setup_header_->end_of_stream = true;
    muxer_->add(*held_setup_header_);
    held_setup_header_.reset();
  }
  muxer_->flush();
  pool_.reset();
  muxer_.reset();
}

void TOggTheoraEncoder::die_out_of_memory() const {
  die("Out of memory for a %dx%d frame", geometry_->padded_width, geometry_->padded_height);
}

void TOggTheoraEncoder::start_run() {
  // Memory stays flat: the oldest runs go out before another is filled.
  while (pool_->runs_held() >= max_runs_in_flight_) mux(*pool_->take_oldest(true));
  filling_ = std::make_shared<TheoraRun>(frames_taken_);
  pool_->hand_over(filling_);
}

void TOggTheoraEncoder::mux_encoded_runs() {
  while (auto run = pool_->take_oldest(false)) mux(*run);
}

void TOggTheoraEncoder::mux(const TheoraRun& run) {
  check(run.failure());
  if (run.ran_out_of_memory()) die_out_of_memory();
  if (run.setup_header_differs()) {
    die("Theora setup header of the encoder for frames from %llu differs from the stream's",
        static_cast<unsigned long long>(run.first_frame()));
  }
  if (held_setup_header_) {
    muxer_->add(*held_setup_header_);
    held_setup_header_.reset();
    // Frame data starts on a new page.
    muxer_->flush();
  }
  for (const auto& packet : run.packets()) muxer_->add(packet);
}

}  // namespace ralvex
