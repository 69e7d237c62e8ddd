// A program of a libkavrin user, built against the installed headers and
// pkg-config file: writes a small capture with the C++ writer, reads it back
// through the C interface and checks every frame.
#include <kavrin.h>
#include <kavrin/stream_writer.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each failed check prints and counts rather than stopping, so one run reports every mismatch;
// main returns 1 when any was counted.
int failures = 0;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "kavrin_consumer: %s\n", what);
  ++failures;
}

// Each frame's bytes depend on n, so frames read back in the wrong order fail; the uint8_t cast
// wraps, e.g. n=1, i=2 gives 14+31=45.
std::vector<uint8_t> picture_for(int n, size_t size) {
  std::vector<uint8_t> picture(size);
  for (size_t i = 0; i < size; ++i) picture[i] = static_cast<uint8_t>(i * 7 + n * 31);
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kavrin_consumer CAPTURE-PATH\n", stderr);
    return 2;
  }
  const uint32_t width = 10, height = 6;
  const uint64_t times[] = {0, 33000, 71000};
  const size_t size = kavrin::picture_size(width, height);
  {
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 2;
    kavrin::StreamParameters parameters;
    parameters.width = width;
    parameters.height = height;
    parameters.fps_hint = 30;
    kavrin::StreamWriter writer(fileno(file), parameters);
    // The gaps between timestamps differ (33000, then 38000), so each timestamp read back is
    // compared with the exact one written.
    for (int n = 0; n < 3; ++n) writer.write_frame(times[n], picture_for(n, size).data());
    writer.finish();
    check(writer.frames_written() == 3, "frames_written is not 3");
    std::fclose(file);
  }

  KavrinStreamInfo info;
  // Zeroed first, so only mode and format are set before the create call fills in the stream's
  // fields.
  std::memset(&info, 0, sizeof info);
  info.mode = KAVRIN_MODE_DECODE;
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  check(KavrinStreamCreateFileName(KAVRIN_MODE_DECODE, &info, argv[1], &stream) == KAVRIN_OK, "cannot open");
  check(info.frameWidth == 10 && info.frameHeight == 6 && info.fpsHint == 30, "wrong stream information");
  for (int n = 0; n < 3 && stream; ++n) {
    KavrinFrame* frame = nullptr;
    check(KavrinStreamDecodeFrame(stream, &frame, 1) == KAVRIN_OK && frame, "cannot decode a frame");
    // A failed decode leaves no frame to compare, so the loop stops instead of dereferencing null.
    if (!frame) break;
    check(frame->timestamp == times[n], "wrong timestamp");
    check(std::memcmp(frame->picture, picture_for(n, size).data(), size) == 0, "wrong picture");
  }
  KavrinFrame* end = nullptr;
  // After the three frames, a fourth decode must report end of stream and leave the frame null.
  check(KavrinStreamDecodeFrame(stream, &end, 1) == KAVRIN_END_OF_STREAM && !end, "no end of stream");
  KavrinStreamDestroy(stream);
  if (failures) return 1;
  std::puts("kavrin: 3 frames written and read back");
  return 0;
}
