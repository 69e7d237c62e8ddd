/* pixbake: turns a palette PNG into C source for a boot-splash theme. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gd.h>

#include "c_source.h"
#include "must_alloc.h"
#include "palette_image.h"
#include "symbol_stem.h"

/* Decodes the PNG, as a palette image. Every check happens here, before
 * the first byte of source text. */
static gdImagePtr
load_palette_image (const char *path)
{
  FILE *file = fopen (path, "rb");
  gdImagePtr image;
  int colors;

  if (file == NULL)
    {
      printf ("error opening %s: %s\n", path, strerror (errno));
      exit (1);
    }
  image = gdImageCreateFromPng (file);
  fclose (file);
  if (image == NULL)
    exit (1);
  if (gdImageTrueColor (image))
    {
      /* A palette of packed true colours would be silently wrong source:
       * convert when the colours fit in a palette, refuse otherwise. */
      gdImagePtr palette = palette_from_true_color (image, &colors);
      gdImageDestroy (image);
      if (palette == NULL)
        {
          printf ("Image has too many colors (%d)\n", colors);
          exit (1);
        }
      image = palette;
    }
  colors = gdImageColorsTotal (image);
  if (colors > 256)
    {
      printf ("Image has too many colors (%d)\n", colors);
      exit (1);
    }
  return image;
}

int
main (int argc, char **argv)
{
  char *stem;
  gdImagePtr image;

  if (argc < 2)
    {
      puts ("usage: pixbake graphic.png > graphic.c");
      return 1;
    }
  stem = make_symbol_stem (must_strdup (argv[1]));
  image = load_palette_image (argv[1]);
  write_c_source (stdout, image, stem);
  gdImageDestroy (image);
  free (stem);
  /* A full disk or a closed pipe may only show here; standard output being
   * the broken channel, say so on standard error. */
  if (fflush (stdout) != 0 || ferror (stdout))
    {
      fprintf (stderr, "pixbake: error writing output: %s\n", strerror (errno));
      return 1;
    }
  return 0;
}
