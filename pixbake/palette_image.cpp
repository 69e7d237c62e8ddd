#include "palette_image.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "must_alloc.h"

namespace {

// One key past the 24-bit colours stands for every transparent pixel.
constexpr uint32_t kTransparentKey = 1u << 24;

// The colour a pixel stands for: its RGB, or the one transparent key.
uint32_t color_key(gdImagePtr image, int x, int y, const ColorKeyMask* mask) {
  const int pixel = gdImageGetPixel(image, x, y);
  if (mask ? mask->keyed(x, y) : gdTrueColorGetAlpha(pixel) == gdAlphaTransparent || pixel == image->transparent) {
    return kTransparentKey;
  }
  return static_cast<uint32_t>(gdImageRed(image, pixel) << 16 | gdImageGreen(image, pixel) << 8 |
                               gdImageBlue(image, pixel));
}

}  // namespace

PaletteConversion palette_from_pixels(gdImagePtr image, const ColorKeyMask* mask) {
  const int width = gdImageSX(image), height = gdImageSY(image);
  // Every colour is counted, so that a refusal names the real number: one
  // bit per possible colour is 2 MiB whatever the image.
  std::vector<bool> seen(kTransparentKey + 1);
  std::unordered_map<uint32_t, int> index;  // the first 256, in order of appearance
  long colors = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t key = color_key(image, x, y, mask);
      if (seen[key]) continue;
      seen[key] = true;
      if (colors < 256) index.emplace(key, static_cast<int>(colors));
      ++colors;
    }
  }
  if (colors > 256) return {nullptr, colors};
  GdImage palette(gdImageCreate(width, height));
  if (!palette) memory_exhausted();
  std::vector<uint32_t> by_index(static_cast<size_t>(colors));
  for (const auto& [key, i] : index) by_index[static_cast<size_t>(i)] = key;
  for (int i = 0; i < colors; ++i) {
    const uint32_t key = by_index[static_cast<size_t>(i)];
    if (key == kTransparentKey) {
      gdImageColorAllocate(palette.get(), 0, 0, 0);
      gdImageColorTransparent(palette.get(), i);
    } else {
      gdImageColorAllocate(palette.get(), static_cast<int>(key >> 16), static_cast<int>((key >> 8) & 0xff),
                           static_cast<int>(key & 0xff));
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      gdImageSetPixel(palette.get(), x, y, index.at(color_key(image, x, y, mask)));
    }
  }
  return {std::move(palette), colors};
}
