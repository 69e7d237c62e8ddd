// The Theora writer with its worker count forced to N, on more workers than
// this machine has CPUs: how many pictures wait in flight, what they take,
// and whether the budget ever kept a worker from its next picture.
// The workers run at idle priority, so that the conversion side fills what
// the budget allows as a fast machine's would; once the frames that N
// workers need are in (or the budget stops them), the figures are printed
// and the process ends.
// usage: theora_scaling RAW_YUV420 WIDTH HEIGHT WORKERS
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_state.h"
#include "theora_encoder.h"
#include "theora_run.h"

namespace {

// Every thread but the calling one to SCHED_IDLE, on the calling one's
// CPU: they run only while it waits.
void idle_other_threads() {
  const long self = syscall(SYS_gettid);
  cpu_set_t here;
  CPU_ZERO(&here);
  CPU_SET(sched_getcpu(), &here);
  sched_setaffinity(0, sizeof here, &here);
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const long tid = std::stol(task.path().filename().string());
    if (tid == self) continue;
    sched_param none{};
    sched_setaffinity(static_cast<pid_t>(tid), sizeof here, &here);
    sched_setscheduler(static_cast<pid_t>(tid), SCHED_IDLE, &none);
  }
}

void report(const ralvex::TOggTheoraEncoder& encoder, int workers, size_t needed, size_t frame_bytes) {
  const auto peaks = encoder.budget_peaks();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Workers that the budget lets have their next picture: all of them
  // unless it held a picture back, else those whose runs were in by then
  // (a run for each but the newest, and 16 pictures ahead on that one).
  const size_t in_by_then = peaks.waits_for_bytes == 0 ? needed : peaks.pictures_at_first_wait;
  const size_t served = std::min<size_t>(workers, (in_by_then + ralvex::kRunLength - 16) / ralvex::kRunLength);
  std::printf("workers %3d  pictures in flight %5zu of %5zu  compressed peak %7.1f MiB (%.1f%% of a picture each)"
              "  peak RSS %6.0f MiB  held back by the budget: %s  workers served %zu of %d\n",
              workers, peaks.pictures, needed, peaks.bytes / 1048576.0,
              peaks.pictures ? 100.0 * peaks.bytes / peaks.pictures / frame_bytes : 0.0, usage.ru_maxrss / 1024.0,
              peaks.waits_for_bytes ? "yes" : "no", served, workers);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: theora_scaling RAW_YUV420 WIDTH HEIGHT WORKERS\n");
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
  // What N workers need in hand at once: a run for each but the newest's,
  // and 16 pictures ahead on that one. No picture goes before they are in.
  const size_t needed = static_cast<size_t>(workers - 1) * ralvex::kRunLength + 16;
  auto* encoder = new ralvex::TOggTheoraEncoder;  // never torn down: the process ends instead
  encoder->WriteHeader();
  idle_other_threads();
  // Once the budget holds a picture back, the answer is known: the idle
  // workers would take minutes to free the rest.
  std::thread watcher([&] {
    while (encoder->budget_peaks().waits_for_bytes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    report(*encoder, workers, needed, frame_bytes);
  });
  watcher.detach();

  std::vector<uint8_t> picture(frame_bytes);
  for (size_t n = 0; n < needed; ++n) {
    const off_t at = static_cast<off_t>(n % static_cast<size_t>(clip_frames)) * static_cast<off_t>(frame_bytes);
    if (pread(in, picture.data(), frame_bytes, at) != static_cast<ssize_t>(frame_bytes)) return 1;
    const KavrinFrame frame{n * 40000, picture.data()};
    encoder->WriteFrame(&frame);
  }
  report(*encoder, workers, needed, frame_bytes);
}
