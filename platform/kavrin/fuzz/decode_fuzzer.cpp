// Feeds arbitrary bytes to the decoder through a pipe-less memory file, the
// way ralvex hands it a descriptor, and decodes every frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "kavrin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("capture", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  if (KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fd, &stream) == KAVRIN_OK) {
    const size_t w = static_cast<size_t>(info.frameWidth), h = static_cast<size_t>(info.frameHeight);
    const size_t last_byte = w * h + (w * h) / 4 + (w / 2) * (h / 2) - 1;
    KavrinFrame* frame = nullptr;
    unsigned sum = 0;
    // Touch both ends of each picture so that a short buffer shows up.
    while (KavrinStreamDecodeFrame(stream, &frame, 1) == KAVRIN_OK && frame) {
      sum += frame->picture[0] + frame->picture[last_byte];
    }
    KavrinStreamDestroy(stream);
    (void)sum;
  }
  close(fd);
  return 0;
}
