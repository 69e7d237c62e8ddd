// The C interface when memory runs out: a status code for its caller, never
// an exception through C. This program's operator new, which the library
// uses too, fails on demand: each allocation of the create call in turn.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kavrin.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
long allocations_left = -1;
bool failed_one = false;

void* allocate(size_t size) {
  if (allocations_left == 0) {
    failed_one = true;
    return nullptr;
  }
  if (allocations_left > 0) --allocations_left;
  return std::malloc(size ? size : 1);
}

int failures = 0;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "out_of_memory_test: %s\n", what);
  ++failures;
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

int main() {
  // An empty input: the create call allocates, then finds no header.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0 || ::close(pipe_ends[1]) != 0) return 2;
  for (long fail_at = 0;; ++fail_at) {
    KavrinStreamInfo info{};
    info.format = KAVRIN_FORMAT_YUV420;
    KavrinStream* stream = reinterpret_cast<KavrinStream*>(&info);  // must come back null
    allocations_left = fail_at;
    failed_one = false;
    const int result = KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, pipe_ends[0], &stream);
    allocations_left = -1;
    check(stream == nullptr, "*out is not null after a failure");
    check(info.frameWidth == 0 && info.format == KAVRIN_FORMAT_YUV420, "info changed by a failure");
    if (!failed_one) {
      check(result == KAVRIN_ERROR_NOT_A_CAPTURE, "an empty input is not refused as such");
      check(fail_at > 0, "the create call allocates nothing");
      break;
    }
    check(result == KAVRIN_ERROR_OUT_OF_MEMORY, "a failed allocation is not KAVRIN_ERROR_OUT_OF_MEMORY");
  }
  check(::close(pipe_ends[0]) == 0, "the caller's descriptor was closed");
  return failures == 0 ? 0 : 1;
}
