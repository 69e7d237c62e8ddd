#include "convertible_image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "palette_image.h"

namespace {

std::string too_many_colors(long colors) {
  return "Image has too many colors (" + std::to_string(colors) + ")\n";
}

// The first pixel whose index lies beyond the palette, described, or "".
std::string index_beyond_palette(gdImagePtr image) {
  const int colors = gdImageColorsTotal(image);
  for (int y = 0; y < gdImageSY(image); ++y) {
    for (int x = 0; x < gdImageSX(image); ++x) {
      const int index = image->pixels[y][x];
      if (index < colors) continue;
      char message[160];
      std::snprintf(message, sizeof message,
                    "Pixel at column %d, row %d has palette index %d, beyond the palette of %d colors\n", x, y,
                    index, colors);
      return message;
    }
  }
  return {};
}

// A palette may hold several fully transparent entries, but the pixmap names
// one transparent colour: every pixel of such an entry becomes that colour,
// as the true-colour path merges transparent pixels. Partly transparent
// entries stay as they are, and show opaque.
void merge_transparent_entries(gdImagePtr image) {
  const int colors = gdImageColorsTotal(image);
  int transparent = gdImageGetTransparent(image);
  std::vector<bool> clear(static_cast<size_t>(colors));
  for (int i = 0; i < colors; ++i) clear[static_cast<size_t>(i)] = image->alpha[i] == gdAlphaTransparent;
  if (transparent < 0 || transparent >= colors) {
    const auto first = std::find(clear.begin(), clear.end(), true);
    if (first == clear.end()) return;
    transparent = static_cast<int>(first - clear.begin());
    gdImageColorTransparent(image, transparent);
  }
  for (int y = 0; y < gdImageSY(image); ++y) {
    for (int x = 0; x < gdImageSX(image); ++x) {
      unsigned char& index = image->pixels[y][x];
      if (clear[index]) index = static_cast<unsigned char>(transparent);
    }
  }
}

}  // namespace

ConvertibleImage make_convertible(GdImage decoded, const std::optional<ColorKeyMask>& key_mask) {
  const bool mask_fits = key_mask && key_mask->width() == gdImageSX(decoded.get()) &&
                         key_mask->height() == gdImageSY(decoded.get());
  // A palette of packed true colours would be silently wrong source, and
  // libgd's own palette of a keyed 16-bit image cannot tell the key from
  // its neighbours: both are rebuilt from their pixels when the colours
  // fit in a palette, and refused otherwise.
  if (mask_fits || gdImageTrueColor(decoded.get())) {
    PaletteConversion conversion = palette_from_pixels(decoded.get(), mask_fits ? &*key_mask : nullptr);
    if (!conversion.palette) return {nullptr, too_many_colors(conversion.colors)};
    return {std::move(conversion.palette), {}};
  }
  if (gdImageColorsTotal(decoded.get()) > 256) return {nullptr, too_many_colors(gdImageColorsTotal(decoded.get()))};
  if (std::string refusal = index_beyond_palette(decoded.get()); !refusal.empty()) return {nullptr, refusal};
  merge_transparent_entries(decoded.get());
  return {std::move(decoded), {}};
}
