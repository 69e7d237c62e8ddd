/* Capture-stream interface of libkavrin.so.0.
 *
 * A capture stream is a header followed by timestamped frames, each frame a
 * planar 8-bit YUV 4:2:0 picture. The stream format and the error codes are
 * described in platform/kavrin/FORMAT.md.
 */
#ifndef KAVRIN_H
#define KAVRIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KAVRIN_API __attribute__((visibility("default")))
#else
#define KAVRIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The only values of the create calls' mode and of KavrinStreamInfo.format
 * that this version accepts. */
#define KAVRIN_MODE_DECODE 4354    /* 0x1102 */
#define KAVRIN_FORMAT_YUV420 4624  /* 0x1210 */

/* KavrinStreamDecodeFrame's result once every frame has been handed out. */
#define KAVRIN_END_OF_STREAM 257

/* Error codes: small positive numbers, never KAVRIN_END_OF_STREAM. */
enum KavrinError {
  KAVRIN_OK = 0,
  KAVRIN_ERROR_INVALID_ARGUMENT = 1,
  KAVRIN_ERROR_UNSUPPORTED_MODE = 2,
  KAVRIN_ERROR_UNSUPPORTED_FORMAT = 3,
  KAVRIN_ERROR_OPEN = 4,
  KAVRIN_ERROR_READ = 5,
  KAVRIN_ERROR_NOT_A_CAPTURE = 6,
  KAVRIN_ERROR_UNSUPPORTED_VERSION = 7,
  KAVRIN_ERROR_BAD_HEADER = 8,
  KAVRIN_ERROR_TRUNCATED = 9,
  KAVRIN_ERROR_CORRUPT_FRAME = 10,
  KAVRIN_ERROR_OUT_OF_MEMORY = 11
};

typedef struct KavrinStream KavrinStream;

/* The caller zeroes the record and sets format; the create calls fill in
 * the other fields from the stream header on success, and leave the record
 * as it was on failure. */
typedef struct KavrinStreamInfo {
  int32_t mode; /* not read: the mode is the create calls' argument */
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t format;
  int32_t cursorPresent;
  int32_t fpsHint;
  int32_t frameScale;
  uint8_t reserved[8];
} KavrinStreamInfo;

/* Owned by the stream. With w = frameWidth and h = frameHeight, the picture
 * holds Y (w*h bytes, rows of w), then U at w*h and V at w*h + (w*h)/4, each
 * h/2 rows of w/2 bytes. In every plane the rows are stored bottom row
 * first, as screen grabbers deliver them: the first row in memory is the
 * bottom of the picture, the last its top. A frame stays readable and
 * unchanged through the next decode call. */
typedef struct KavrinFrame {
  uint64_t timestamp; /* capture time, microseconds */
  const uint8_t *picture;
} KavrinFrame;

/* Threads: a stream is used by one thread at a time (calls on it from two
 * threads at once need the caller's lock); different streams may be used
 * by different threads at once. The library has no shared state.
 *
 * Failures: every call returns a status code and never ends the program or
 * lets an exception out; memory that cannot be had is
 * KAVRIN_ERROR_OUT_OF_MEMORY. */

/* Reads the stream header from fd, which may be a pipe. Returns 0 with *out
 * set to the new stream, or an error code with *out null and nothing left
 * allocated. The descriptor stays the caller's, on failure too:
 * KavrinStreamDestroy does not close it. */
KAVRIN_API int KavrinStreamCreateFd(int mode, KavrinStreamInfo *info, int fd,
                                    KavrinStream **out);

/* The same for a file that the stream opens, and closes when destroyed or
 * when the call fails. */
KAVRIN_API int KavrinStreamCreateFileName(int mode, KavrinStreamInfo *info,
                                          const char *path,
                                          KavrinStream **out);

/* flags must be 1. Returns 0 with *out set to the next frame,
 * KAVRIN_END_OF_STREAM with *out null once the stream is complete, or an
 * error code with *out null. Errors are final: later calls repeat them. */
KAVRIN_API int KavrinStreamDecodeFrame(KavrinStream *stream, KavrinFrame **out,
                                       int flags);

/* Releases the stream and its frames. A null stream is accepted. */
KAVRIN_API int KavrinStreamDestroy(KavrinStream *stream);

#ifdef __cplusplus
}

static_assert(sizeof(KavrinStreamInfo) == 36, "KavrinStreamInfo is 36 bytes");
static_assert(offsetof(KavrinStreamInfo, mode) == 0, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, frameWidth) == 4, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, frameHeight) == 8, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, format) == 12, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, cursorPresent) == 16, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, fpsHint) == 20, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, frameScale) == 24, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinStreamInfo, reserved) == 28, "KavrinStreamInfo layout");
static_assert(offsetof(KavrinFrame, timestamp) == 0, "KavrinFrame layout");
static_assert(offsetof(KavrinFrame, picture) == 8, "KavrinFrame layout");
static_assert(sizeof(KavrinFrame) == 16, "KavrinFrame is 16 bytes");
#endif

#endif /* KAVRIN_H */
