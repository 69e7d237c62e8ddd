/* pixbake's path from PNG bytes to C source, on arbitrary bytes. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <gd.h>

#include "c_source.h"
#include "palette_image.h"

int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  gdImagePtr image;
  FILE *sink;
  int colors;

  if (size > (1 << 20))
    return 0;
  image = gdImageCreateFromPngPtr ((int) size, (void *) data);
  if (image == NULL)
    return 0;
  /* Decoded sizes can be far larger than the input; keep runs quick. */
  if ((long) gdImageSX (image) * gdImageSY (image) > (1 << 22))
    {
      gdImageDestroy (image);
      return 0;
    }
  if (gdImageTrueColor (image))
    {
      gdImagePtr palette = palette_from_true_color (image, &colors);
      gdImageDestroy (image);
      if (palette == NULL)
        return 0;
      image = palette;
    }
  sink = fopen ("/dev/null", "w");
  if (sink != NULL)
    {
      write_c_source (sink, image, "fuzz");
      fclose (sink);
    }
  gdImageDestroy (image);
  return 0;
}
