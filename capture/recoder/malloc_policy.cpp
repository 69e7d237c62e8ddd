#include "malloc_policy.h"

#include <malloc.h>

namespace ralvex {

void return_large_blocks_when_freed() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void keep_freed_blocks() {
  // A thread's own heap cannot hold an encoder's largest block, which it
  // would map and unmap each time; the shared heap can, once mapping is off.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace ralvex
