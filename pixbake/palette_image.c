/*
 * Converts a gd image into a palette image whose colour indices follow first appearance in row
 * order. The first pass counts distinct colours in an open-addressing table and stops once a 257th
 * is seen. The second allocates palette entries in index order. The third writes each pixel's
 * index. All transparent pixels share one key, which gets a single entry marked as the palette's
 * transparent colour.
 */
#include "palette_image.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "must_alloc.h"

/* UINT32_MAX lies outside every masked 24-bit RGB value, so it cannot collide with a real colour. */
#define TRANSPARENT_KEY UINT32_MAX

/* Open-addressing set of the colours seen, enough for 257 of them. */
typedef struct
{
  uint32_t keys[1024];
  int index[1024];
  int used[1024];
  int count;
} ColorTable;

static int
color_slot (ColorTable *table, uint32_t key)
{
  /* The multiply and the shift keep the top 10 of 32 bits, so the slot runs from 0 to 1023. With
     at most 257 keys in 1024 slots, linear probing always ends. */
  unsigned slot = (key * 2654435761u) >> 22;

  while (table->used[slot] && table->keys[slot] != key)
    slot = (slot + 1) & 1023;
  return (int) slot;
}

/* The colour a pixel stands for: its RGB, or the one transparent key. */
static uint32_t
color_key (gdImagePtr image, int pixel)
{
  /* A pixel counts as transparent when its alpha is fully transparent or it equals the image's
     transparent colour. */
  if (gdTrueColorGetAlpha (pixel) == gdAlphaTransparent || pixel == image->transparent)
    return TRANSPARENT_KEY;
  return (uint32_t) pixel & 0xffffffu;
}

gdImagePtr
palette_from_true_color (gdImagePtr image, int *colors)
{
  const int width = gdImageSX (image), height = gdImageSY (image);
  ColorTable *table = must_malloc (sizeof *table);
  gdImagePtr palette;

  table->count = 0;
  for (int i = 0; i < 1024; ++i)
    table->used[i] = 0;
  /* Count first, stopping once the colours can no longer fit. */
  for (int y = 0; y < height && table->count <= 256; ++y)
    for (int x = 0; x < width && table->count <= 256; ++x)
      {
        const uint32_t key = color_key (image, gdImageGetPixel (image, x, y));
        const int slot = color_slot (table, key);
        if (!table->used[slot])
          {
            table->used[slot] = 1;
            table->keys[slot] = key;
            table->index[slot] = table->count++;
          }
      }
  *colors = table->count;
  /* Counting stops as soon as count reaches 257, so *colors is 257 for any image with more than
     256 colours, not the real number. */
  if (table->count > 256)
    {
      free (table);
      return NULL;
    }
  palette = gdImageCreate (width, height);
  if (palette == NULL)
    {
      puts ("Virtual memory exhausted.");
      exit (1);
    }
  /* Allocate in order of first appearance, so that index i is colour i. */
  for (int i = 0; i < table->count; ++i)
    for (int slot = 0; slot < 1024; ++slot)
      if (table->used[slot] && table->index[slot] == i)
        {
          const uint32_t key = table->keys[slot];
          if (key == TRANSPARENT_KEY)
            {
              gdImageColorAllocate (palette, 0, 0, 0);
              gdImageColorTransparent (palette, i);
            }
          else
            gdImageColorAllocate (palette, (int) (key >> 16), (int) ((key >> 8) & 0xff), (int) (key & 0xff));
        }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      {
        const uint32_t key = color_key (image, gdImageGetPixel (image, x, y));
        gdImageSetPixel (palette, x, y, table->index[color_slot (table, key)]);
      }
  free (table);
  return palette;
}
