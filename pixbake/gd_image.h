// Ownership of a libgd image.
#pragma once

#include <gd.h>

#include <memory>

struct GdImageDestroy {
  void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};

using GdImage = std::unique_ptr<gdImage, GdImageDestroy>;
