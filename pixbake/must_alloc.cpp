/*
 * must_malloc and must_strdup end the program through memory_exhausted when malloc fails, and
 * allocate_or_die_everywhere sends failed operator new calls there too.
 */
#include "must_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void memory_exhausted() {
  std::puts("Virtual memory exhausted.");
  std::exit(1);
}

void* must_malloc(size_t size) {
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) memory_exhausted();
  return block;
}

char* must_strdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(must_malloc(size));
  std::memcpy(copy, text, size);
  return copy;
}

void allocate_or_die_everywhere() {
  // With this handler installed, a failing new calls memory_exhausted, which exits instead of
  // letting std::bad_alloc be thrown.
  std::set_new_handler(memory_exhausted);
}
