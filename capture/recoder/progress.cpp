#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "output.h"
#include "run_state.h"

namespace ralvex {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

struct StatusLine {
  bool shown = false;
  // Something is drawn and not yet ended by a newline; read by a report
  // from an encoding thread too.
  std::atomic<bool> open{false};
  uint32_t step_us = 0;
  uint64_t frames = 0;
  Clock::time_point start;
  Clock::time_point last_draw;
};

StatusLine line;

// The share of a regular input file read so far, or -1.
int input_percent() {
  struct stat st {};
  if (fstat(input_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return -1;
  const off_t offset = lseek(input_fd, 0, SEEK_CUR);
  if (offset < 0) return -1;
  return static_cast<int>(offset >= st.st_size ? 100 : offset * 100 / st.st_size);
}

void draw() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - line.start).count();
  // Each frame written stands for one tick of capture time.
  const unsigned long long covered_us = line.frames * line.step_us;
  const unsigned long long seconds = covered_us / 1000000;
  const double fps = elapsed > 0 ? static_cast<double>(line.frames) / elapsed : 0;
  const double realtime = elapsed > 0 ? static_cast<double>(covered_us) / 1e6 / elapsed : 0;
  std::fprintf(stderr, "\rframes %llu  time %llu:%02llu:%02llu.%llu  %.1f fps  %.2fx  %.1f MiB",
               static_cast<unsigned long long>(line.frames), seconds / 3600, seconds / 60 % 60, seconds % 60,
               covered_us / 100000 % 10, fps, realtime, static_cast<double>(output_bytes_written()) / (1 << 20));
  if (const int percent = input_percent(); percent >= 0) std::fprintf(stderr, "  input %d%%", percent);
  std::fputs("\033[K", stderr);  // clears what a longer line left
  std::fflush(stderr);
  line.open = true;
  line.last_draw = Clock::now();
}

}  // namespace

void progress_start(uint32_t tick_step_us) {
  if (isatty(STDERR_FILENO) != 1) return;
  line.shown = true;
  line.step_us = tick_step_us;
  line.start = line.last_draw = Clock::now();
}

void progress_frame_written() {
  if (!line.shown) return;
  ++line.frames;
  if (Clock::now() - line.last_draw >= kRedrawInterval) draw();
}

void progress_finish() {
  if (!line.shown) return;
  draw();
  progress_interrupt();
}

void progress_interrupt() {
  if (!line.open) return;
  std::fputc('\n', stderr);
  line.open = false;
}

}  // namespace ralvex
