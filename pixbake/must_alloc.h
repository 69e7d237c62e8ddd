// Allocation that ends the program with a message when memory runs out.
#pragma once

#include <cstddef>

// "Virtual memory exhausted." on standard output and exit status 1.
[[noreturn]] void memory_exhausted();

// Null for a size of 0; otherwise the block, or "Virtual memory exhausted."
// on standard output and exit status 1.
void* must_malloc(size_t size);

// A new copy of text, through must_malloc.
char* must_strdup(const char* text);

// Makes every allocation of the program's own containers end the same way.
void allocate_or_die_everywhere();
