// Turning a true-colour image into the palette image it losslessly is.
#pragma once

#include "gd_image.h"

struct PaletteConversion {
  GdImage palette;  // null when the colours do not fit
  long colors;      // the image's number of distinct colours
};

// A palette image with the same pixels as the true-colour image, colours
// numbered in order of first appearance, fully transparent pixels (and
// those of the image's transparent colour) sharing one transparent entry.
// No image when it holds more than 256 distinct colours.
PaletteConversion palette_from_true_color(gdImagePtr image);
