/* Test helper, preloaded into ralvex: makes the libtheora or libvpx call
 * named by CODEC_FAIL return CODEC_FAIL_RESULT (default -1) instead of
 * running, after CODEC_FAIL_AFTER calls of it (default 0) have gone
 * through. Every other call goes through to the real library. ralvex calls
 * the codecs from several threads, so the count is atomic. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include <theora/theora.h>
#include <vpx/vpx_encoder.h>

static atomic_long calls_of_target;

static int should_fail(const char *call, int *result) {
  const char *target = getenv("CODEC_FAIL");
  if (!target || strcmp(target, call) != 0) return 0;
  const char *after = getenv("CODEC_FAIL_AFTER");
  if (atomic_fetch_add(&calls_of_target, 1) < (after ? atol(after) : 0)) return 0;
  const char *value = getenv("CODEC_FAIL_RESULT");
  *result = value ? atoi(value) : -1;
  return 1;
}

#define PASS_THROUGH_AS(type, name, params, args)                     \
  type name params {                                                  \
    int result;                                                       \
    if (should_fail(#name, &result)) return (type)result;             \
    type(*real) params = (type(*) params)dlsym(RTLD_NEXT, #name);     \
    return real args;                                                 \
  }
#define PASS_THROUGH(name, params, args) PASS_THROUGH_AS(int, name, params, args)

PASS_THROUGH(theora_encode_init, (theora_state * th, theora_info *ti), (th, ti))
PASS_THROUGH(theora_encode_header, (theora_state * t, ogg_packet *op), (t, op))
PASS_THROUGH(theora_encode_comment, (theora_comment * tc, ogg_packet *op), (tc, op))
PASS_THROUGH(theora_encode_tables, (theora_state * t, ogg_packet *op), (t, op))
PASS_THROUGH(theora_encode_YUVin, (theora_state * t, yuv_buffer *yuv), (t, yuv))
PASS_THROUGH(theora_encode_packetout, (theora_state * t, int last_p, ogg_packet *op), (t, last_p, op))
PASS_THROUGH(theora_control, (theora_state * th, int req, void *buf, size_t buf_sz), (th, req, buf, buf_sz))
PASS_THROUGH_AS(vpx_codec_err_t, vpx_codec_enc_init_ver,
                (vpx_codec_ctx_t * ctx, vpx_codec_iface_t *iface, const vpx_codec_enc_cfg_t *cfg, vpx_codec_flags_t flags,
                 int ver),
                (ctx, iface, cfg, flags, ver))
PASS_THROUGH_AS(vpx_codec_err_t, vpx_codec_encode,
                (vpx_codec_ctx_t * ctx, const vpx_image_t *img, vpx_codec_pts_t pts, unsigned long duration,
                 vpx_enc_frame_flags_t flags, unsigned long deadline),
                (ctx, img, pts, duration, flags, deadline))

/* ralvex passes every control one int. */
vpx_codec_err_t vpx_codec_control_(vpx_codec_ctx_t *ctx, int ctrl_id, ...) {
  int result;
  if (should_fail("vpx_codec_control_", &result)) return (vpx_codec_err_t)result;
  va_list args;
  va_start(args, ctrl_id);
  const int value = va_arg(args, int);
  va_end(args);
  vpx_codec_err_t (*real)(vpx_codec_ctx_t *, int, ...) =
      (vpx_codec_err_t(*)(vpx_codec_ctx_t *, int, ...))dlsym(RTLD_NEXT, "vpx_codec_control_");
  return real(ctx, ctrl_id, value);
}
