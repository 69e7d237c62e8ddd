#include "theora_encoder.h"

#include <cstdio>

#include "die.h"
#include "malloc_policy.h"
#include "run_state.h"

namespace ralvex {

namespace {

// A fixed serial number keeps the output reproducible; the file holds one
// logical stream, so there is nothing for it to be told apart from.
constexpr int kStreamSerial = 0x72616c76;

}  // namespace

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
  settings_ = {w, h, frame_rate, std::move(headers.setup)};
  runs_ = std::make_unique<RunParallelWriter>(
      *geometry_, 0, [this](const PacketData& packet) { put(packet); },
      [this](Run& run, const Deliver& deliver) -> RunReport {
        const TheoraRunResult result = encode_theora_run(run, settings_, deliver);
        const uint64_t first_frame = run.first_frame();
        return [this, result, first_frame] { check_run(result, first_frame); };
      });
}

void TOggTheoraEncoder::WriteFrame(const KavrinFrame* frame) { runs_->add(*frame); }

void TOggTheoraEncoder::Finish() {
  runs_->finish();
  if (held_setup_header_) {
    held_setup_header_->end_of_stream = true;
    muxer_->add(held_setup_header_->data());
    held_setup_header_.reset();
  }
  muxer_->flush();
  runs_.reset();
  muxer_.reset();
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

void TOggTheoraEncoder::check_run(const TheoraRunResult& result, uint64_t first_frame) const {
  check(result.failure);
  if (result.out_of_memory) die_out_of_memory(*geometry_);
  if (result.setup_header_differs) {
    die("Theora setup header of the encoder for frames from %llu differs from the stream's",
        static_cast<unsigned long long>(first_frame));
  }
}

}  // namespace ralvex
