#include "vp9_setup.h"

#include <vpx/vp8cx.h>

namespace ralvex {

Vp9EncoderState::Vp9EncoderState(int width, int height, int32_t rate) {
  vpx_codec_iface_t* iface = vpx_codec_vp9_cx();
  vpx_codec_enc_cfg_t config;
  if (const vpx_codec_err_t r = vpx_codec_enc_config_default(iface, &config, 0); r != VPX_CODEC_OK) {
    init_failure_ = failure("vpx_codec_enc_config_default", r);
    return;
  }
  config.g_w = static_cast<unsigned>(width);
  config.g_h = static_cast<unsigned>(height);
  config.g_timebase = {1, rate};
  config.g_profile = 0;  // 8-bit 4:2:0
  // One thread and no look-ahead: the bytes are the same on any machine,
  // the parallelism is across runs, and no frame waits for later ones.
  config.g_threads = 1;
  config.g_lag_in_frames = 0;
  config.g_pass = VPX_RC_ONE_PASS;
  config.rc_end_usage = VPX_Q;
  config.rc_dropframe_thresh = 0;  // every frame handed over comes out
  // A run's first frame is its only keyframe.
  config.kf_mode = VPX_KF_DISABLED;
  if (const vpx_codec_err_t r = vpx_codec_enc_init(&context_, iface, &config, 0); r != VPX_CODEC_OK) {
    init_failure_ = failure("vpx_codec_enc_init", r);
    return;
  }
  initialised_ = true;
  const auto control = [&](int id, int value) {
    if (init_failure_.call) return;
    if (const vpx_codec_err_t r = vpx_codec_control_(&context_, id, value); r != VPX_CODEC_OK) {
      init_failure_ = failure("vpx_codec_control", r);
    }
  };
  control(VP8E_SET_CPUUSED, kVp9Speed);
  control(VP8E_SET_CQ_LEVEL, kVp9QualityLevel);
  // Screen content: sharp edges, text, large still areas.
  control(VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN);
}

Vp9EncoderState::~Vp9EncoderState() {
  if (initialised_) vpx_codec_destroy(&context_);
}

Vp9Failure Vp9EncoderState::failure(const char* call, vpx_codec_err_t result) {
  std::string text = vpx_codec_err_to_string(result);
  if (const char* detail = initialised_ ? vpx_codec_error_detail(&context_) : nullptr; detail && *detail) {
    text += std::string(": ") + detail;
  }
  return {call, text, result == VPX_CODEC_MEM_ERROR};
}

size_t vp9_encoder_memory(int width, int height) {
  // Measured at 1080p and 4K: about 80 bytes a pixel, and a floor.
  constexpr size_t kBytesPerPixel = 96;
  constexpr size_t kFloor = size_t{24} << 20;
  return kFloor + kBytesPerPixel * static_cast<size_t>(width) * static_cast<size_t>(height);
}

}  // namespace ralvex
