// Test helper: prints a capture's header fields, then one line per frame
// with its timestamp and a checksum of its picture, then the final result.
#include <cstdio>

#include <xxhash.h>

#include "kavrin.h"
#include "kavrin/stream_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  const int r = KavrinStreamCreateFileName(KAVRIN_MODE_DECODE, &info, argv[1], &stream);
  if (r != KAVRIN_OK) {
    std::printf("open %d\n", r);
    return 1;
  }
  std::printf("size %dx%d cursor %d fps %d scale %d\n", info.frameWidth, info.frameHeight,
              info.cursorPresent, info.fpsHint, info.frameScale);
  const size_t bytes = kavrin::picture_size(static_cast<uint32_t>(info.frameWidth),
                                            static_cast<uint32_t>(info.frameHeight));
  KavrinFrame* frame = nullptr;
  int d;
  while ((d = KavrinStreamDecodeFrame(stream, &frame, 1)) == KAVRIN_OK) {
    std::printf("%llu %016llx\n", static_cast<unsigned long long>(frame->timestamp),
                static_cast<unsigned long long>(XXH3_64bits(frame->picture, bytes)));
  }
  std::printf("end %d\n", d);
  KavrinStreamDestroy(stream);
  return 0;
}
