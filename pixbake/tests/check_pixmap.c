/* Linked with one generated source: checks that its pixmap holds exactly
 * the pixels and colours of the PNG, read back with libpng alone.
 * usage: check_pixmap PNG COLORS  (COLORS: the expected count, or -1) */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include "glimra-theme.h"

extern struct glimra_pixmap PIXMAP;

int
main (int argc, char **argv)
{
  png_image png = { 0 };
  png_bytep rgba;
  int bad = 0;

  if (argc != 3)
    return 2;
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file (&png, argv[1]))
    return 2;
  png.format = PNG_FORMAT_RGBA;
  rgba = malloc (PNG_IMAGE_SIZE (png));
  if (!png_image_finish_read (&png, NULL, rgba, 0, NULL))
    return 2;
  if ((int) png.width != PIXMAP.width || (int) png.height != PIXMAP.height)
    {
      printf ("size %dx%d, PNG %ux%u\n", PIXMAP.width, PIXMAP.height, png.width, png.height);
      return 1;
    }
  if (atoi (argv[2]) >= 0 && PIXMAP.colors != atoi (argv[2]))
    {
      printf ("colors %d, expected %s\n", PIXMAP.colors, argv[2]);
      return 1;
    }
  for (int i = 0; i < PIXMAP.width * PIXMAP.height; ++i)
    {
      const png_bytep want = rgba + 4 * i;
      const int index = PIXMAP.data[i];
      const unsigned char *got = PIXMAP.palette[index];
      const int transparent = index == PIXMAP.transparent;
      if (index >= PIXMAP.colors || (want[3] == 0) != transparent
          || (!transparent && (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])))
        {
          if (bad++ < 5)
            printf ("pixel %d: index %d (%d,%d,%d) transparent %d; PNG (%d,%d,%d,%d)\n", i, index, got[0],
                    got[1], got[2], transparent, want[0], want[1], want[2], want[3]);
        }
    }
  free (rgba);
  return bad == 0 ? 0 : 1;
}
