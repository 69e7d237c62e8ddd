// The colour key (tRNS) of a 16-bit grey or RGB PNG, compared at the
// image's full depth. libgd cuts samples to 8 bits before comparing, so
// every opaque pixel sharing the key's high bytes would turn transparent.
#pragma once

#include <cstdio>
#include <optional>
#include <vector>

class ColorKeyMask {
 public:
  ColorKeyMask(int width, int height) : width_(width), height_(height), keyed_(size_t(width) * size_t(height)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool keyed(int x, int y) const { return keyed_[size_t(y) * size_t(width_) + size_t(x)]; }
  void set_keyed(int x, int y) { keyed_[size_t(y) * size_t(width_) + size_t(x)] = true; }

 private:
  int width_, height_;
  std::vector<bool> keyed_;
};

// The pixels that match the key exactly, when FILE (read from its start)
// is a 16-bit grey or RGB PNG with a colour key; nothing otherwise, or when
// the file cannot be read again.
std::optional<ColorKeyMask> read_16bit_color_key(std::FILE* file);
