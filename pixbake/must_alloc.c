/*
 * Allocation wrappers that print "Virtual memory exhausted." on standard output and exit with
 * status 1 rather than return null; size 0 gives null.
 */
#include "must_alloc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void *
must_malloc (size_t size)
{
  void *block;

  if (size == 0)
    return NULL;
  block = malloc (size);
  if (block == NULL)
    {
      puts ("Virtual memory exhausted.");
      exit (1);
    }
  return block;
}

char *
must_strdup (const char *text)
{
  const size_t size = strlen (text) + 1;
  char *copy = must_malloc (size);

  memcpy (copy, text, size);
  return copy;
}
