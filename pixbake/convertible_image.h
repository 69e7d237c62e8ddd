// What pixbake converts: a palette image whose every pixel indexes its
// palette. Shared by the program and its fuzz target.
#pragma once

#include <string>

#include "color_key.h"
#include "gd_image.h"

struct ConvertibleImage {
  GdImage image;        // null when refused
  std::string refusal;  // the message for the user then, with its newline
};

// A true-colour image becomes a palette image when its colours fit; an
// image of more than 256 colours, or with a pixel beyond its palette (which
// a theme would read past its palette array), is refused. With the exact
// colour key of a 16-bit image, the image is rebuilt from its pixels with
// that key deciding which are transparent.
ConvertibleImage make_convertible(GdImage decoded, const std::optional<ColorKeyMask>& key_mask = std::nullopt);
