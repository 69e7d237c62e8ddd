#include "die.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "progress.h"

namespace ralvex {

namespace {

[[noreturn]] void exit_failure() {
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void die(const char* format, ...) {
  progress_interrupt();
  std::fputs("ERROR: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\nI die...\n", stderr);
  exit_failure();
}

void die_theora(const char* call, int result) {
  progress_interrupt();
  std::fprintf(stderr, "theora error(%s): %d\n", call, result);
  exit_failure();
}

}  // namespace ralvex
