#include "vp9_encoder.h"

#include <algorithm>
#include <cstdio>

#include "die.h"
#include "malloc_policy.h"
#include "run_state.h"

namespace ralvex {

namespace {

// The encoders at work at once share this much memory with everything
// else ralvex holds (the budget included), however many CPUs there are.
constexpr size_t kEncodersMemory = size_t{5} << 29;  // 2.5 GiB

int most_encoders(int width, int height) {
  return static_cast<int>(std::max<size_t>(1, kEncodersMemory / vp9_encoder_memory(width, height)));
}

}  // namespace

void TWebmVp9Encoder::WriteHeader() {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  geometry_.emplace(w, h);
  keep_freed_blocks();
  // No encoder is made here to try the settings: at 1080p one costs as much
  // as encoding twenty frames. The first run reports a refusal.
  muxer_ = std::make_unique<WebmMuxer>(output_fd, w, h, frame_rate);
  settings_ = {w, h, frame_rate, &keyframes_};
  runs_ = std::make_unique<RunParallelWriter>(
      *geometry_, most_encoders(w, h), [this](const PacketData& packet) { muxer_->add(packet); },
      [this](Run& run, const Deliver& deliver) -> RunReport {
        const Vp9RunResult result = encode_vp9_run(run, settings_, deliver);
        return [this, result] { check_run(result); };
      });
}

void TWebmVp9Encoder::WriteFrame(const KavrinFrame* frame) { runs_->add(*frame); }

void TWebmVp9Encoder::Finish() {
  runs_->finish();
  muxer_->finish();
  runs_.reset();
  muxer_.reset();
}

// libvpx's failures are fatal.
void TWebmVp9Encoder::check_run(const Vp9RunResult& result) const {
  if (const Vp9Failure& failure = result.failure; failure.call) {
    if (!failure.out_of_memory) die_vpx(failure.call, failure.text.c_str());
    char explanation[64];
    std::snprintf(explanation, sizeof explanation, "Out of memory for a %dx%d frame", geometry_->padded_width,
                  geometry_->padded_height);
    die_vpx(failure.call, failure.text.c_str(), explanation);
  }
  if (result.out_of_memory) die_out_of_memory(*geometry_);
}

}  // namespace ralvex
