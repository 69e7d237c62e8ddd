/* Allocation that ends the program with a message when memory runs out. */
#ifndef PIXBAKE_MUST_ALLOC_H
#define PIXBAKE_MUST_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NULL for a size of 0; otherwise the block, or "Virtual memory
 * exhausted." on standard output and exit status 1. */
void *must_malloc (size_t size);

/* A new copy of text, through must_malloc. */
char *must_strdup (const char *text);

#ifdef __cplusplus
}
#endif

#endif
