// What every VP9 encoder of ralvex shares: the settings and an owner for
// libvpx's encoder.
#pragma once

#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <string>

namespace ralvex {

// libvpx's constant-quality level (0 best, 63 worst) and realtime speed
// (cpu-used), chosen by measurement on screen content: see ralvex(1).
constexpr int kVp9QualityLevel = 18;
constexpr int kVp9Speed = 9;

// A libvpx failure: the call's name and libvpx's text for it.
struct Vp9Failure {
  const char* call = nullptr;
  std::string text;
  bool out_of_memory = false;
};

// One encoder with the settings above, for a picture of width x height at
// rate frames per second, destroyed when it goes.
class Vp9EncoderState {
 public:
  Vp9EncoderState(int width, int height, int32_t rate);
  ~Vp9EncoderState();
  Vp9EncoderState(const Vp9EncoderState&) = delete;
  Vp9EncoderState& operator=(const Vp9EncoderState&) = delete;

  // Set when the encoder could not be made or set up; nothing else may be
  // called then.
  const Vp9Failure& init_failure() const { return init_failure_; }
  vpx_codec_ctx_t* get() { return &context_; }
  // The failure of call, as libvpx explains it.
  Vp9Failure failure(const char* call, vpx_codec_err_t result);

 private:
  vpx_codec_ctx_t context_{};
  bool initialised_ = false;
  Vp9Failure init_failure_;
};

// What one encoder for a picture of width x height takes, at most, for
// bounding how many run at once.
size_t vp9_encoder_memory(int width, int height);

}  // namespace ralvex
