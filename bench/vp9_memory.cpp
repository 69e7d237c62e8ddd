// The VP9 writer with its worker count forced to N, on more workers than
// this machine has CPUs: how many encoders it lets run at once at this
// picture size, and the peak memory once each has a run of its own.
// usage: vp9_memory RAW_YUV420 WIDTH HEIGHT WORKERS
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "run_state.h"
#include "vp9_encoder.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vp9_memory RAW_YUV420 WIDTH HEIGHT WORKERS\n");
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), workers = std::atoi(argv[4]);
  const int in = open(argv[1], O_RDONLY);
  if (in < 0 || w <= 0 || h <= 0 || workers <= 0) return 2;
  const size_t frame_bytes = static_cast<size_t>(w) * h * 3 / 2;
  const off_t clip_frames = lseek(in, 0, SEEK_END) / static_cast<off_t>(frame_bytes);
  if (clip_frames < 2) return 2;

  ralvex::run_tuning.workers = workers;
  ralvex::stream_info = KavrinStreamInfo{};
  ralvex::stream_info.frameWidth = w;
  ralvex::stream_info.frameHeight = h;
  ralvex::frame_rate = 25;
  ralvex::output_fd = open("/dev/null", O_WRONLY);
  ralvex::TWebmVp9Encoder encoder;
  encoder.WriteHeader();
  // A run for every encoder allowed, so that all of them are at work at once.
  const int encoders = encoder.workers();
  const size_t frames = static_cast<size_t>(encoders) * ralvex::kRunLength;
  std::vector<uint8_t> picture(frame_bytes);
  for (size_t n = 0; n < frames; ++n) {
    const off_t at = static_cast<off_t>(n % static_cast<size_t>(clip_frames)) * static_cast<off_t>(frame_bytes);
    if (pread(in, picture.data(), frame_bytes, at) != static_cast<ssize_t>(frame_bytes)) return 1;
    const KavrinFrame frame{n * 40000, picture.data()};
    encoder.WriteFrame(&frame);
  }
  encoder.Finish();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%dx%d, %d workers asked: %d encoders at once, peak RSS %.0f MiB\n", w, h, workers, encoders,
              usage.ru_maxrss / 1024.0);
}
