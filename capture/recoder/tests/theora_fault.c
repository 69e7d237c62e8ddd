/* Test helper, preloaded into ralvex: makes the libtheora call named by
 * THEORA_FAIL return THEORA_FAIL_RESULT (default -1) instead of running,
 * after THEORA_FAIL_AFTER calls of it (default 0) have gone through. Every
 * other call goes through to the real library. ralvex calls libtheora from
 * several threads, so the count is atomic. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include <theora/theora.h>

static atomic_long calls_of_target;

static int should_fail(const char *call, int *result) {
  const char *target = getenv("THEORA_FAIL");
  if (!target || strcmp(target, call) != 0) return 0;
  const char *after = getenv("THEORA_FAIL_AFTER");
  if (atomic_fetch_add(&calls_of_target, 1) < (after ? atol(after) : 0)) return 0;
  const char *value = getenv("THEORA_FAIL_RESULT");
  *result = value ? atoi(value) : -1;
  return 1;
}

#define PASS_THROUGH(name, params, args)                           \
  int name params {                                                \
    int result;                                                    \
    if (should_fail(#name, &result)) return result;                \
    int(*real) params = (int(*) params)dlsym(RTLD_NEXT, #name);    \
    return real args;                                              \
  }

PASS_THROUGH(theora_encode_init, (theora_state * th, theora_info *ti), (th, ti))
PASS_THROUGH(theora_encode_header, (theora_state * t, ogg_packet *op), (t, op))
PASS_THROUGH(theora_encode_comment, (theora_comment * tc, ogg_packet *op), (tc, op))
PASS_THROUGH(theora_encode_tables, (theora_state * t, ogg_packet *op), (t, op))
PASS_THROUGH(theora_encode_YUVin, (theora_state * t, yuv_buffer *yuv), (t, yuv))
PASS_THROUGH(theora_encode_packetout, (theora_state * t, int last_p, ogg_packet *op), (t, last_p, op))
PASS_THROUGH(theora_control, (theora_state * th, int req, void *buf, size_t buf_sz), (th, req, buf, buf_sz))
