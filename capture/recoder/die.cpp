#include "die.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "progress.h"

namespace ralvex {

namespace {

// Encoding threads end the run too: the first report is the only one, and
// a thread that fails after it waits for the process to end.
std::mutex reporting;

[[noreturn]] void exit_failure() {
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void die(const char* format, ...) {
  reporting.lock();
  progress_interrupt();
  std::fputs("ERROR: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\nI die...\n", stderr);
  exit_failure();
}

void die_theora(const char* call, int result, const char* explanation) {
  reporting.lock();
  progress_interrupt();
  std::fprintf(stderr, "theora error(%s): %d\n", call, result);
  if (explanation) std::fprintf(stderr, "%s\n", explanation);
  exit_failure();
}

void die_vpx(const char* call, const char* text, const char* explanation) {
  reporting.lock();
  progress_interrupt();
  std::fprintf(stderr, "vpx error(%s): %s\n", call, text);
  if (explanation) std::fprintf(stderr, "%s\n", explanation);
  exit_failure();
}

}  // namespace ralvex
