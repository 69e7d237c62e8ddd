// Turning an image into the palette image it losslessly is.
#pragma once

#include "color_key.h"
#include "gd_image.h"

struct PaletteConversion {
  GdImage palette;  // null when the colours do not fit
  long colors;      // the image's number of distinct colours
};

// A palette image with the same pixels as IMAGE, colours numbered in order
// of first appearance, transparent pixels sharing one transparent entry.
// Without MASK, a true-colour image's fully transparent pixels and those of
// its transparent colour are the transparent ones; with MASK, exactly the
// pixels it marks. No image when it holds more than 256 distinct colours.
PaletteConversion palette_from_pixels(gdImagePtr image, const ColorKeyMask* mask = nullptr);
