// A capture's picture as libtheora takes it: top row first, padded to whole
// 16x16 blocks by repeating the last column and row. A buffer for one such
// picture, used again for each: the conversion side copies each new frame
// into one (the capture library keeps a frame only through the next
// decode), and each worker decompresses the pictures it encodes into one.
#pragma once

#include <theora/theora.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kavrin.h"

namespace ralvex {

// Where the planes of a capture's picture lie, and the padded size.
struct PictureGeometry {
  int width = 0, height = 0;                // the capture's luma
  int chroma_width = 0, chroma_height = 0;  // the capture's chroma: half, truncated
  int padded_width = 0, padded_height = 0;  // luma in whole blocks

  PictureGeometry(int w, int h);
  size_t padded_bytes() const;
};

class UprightPicture {
 public:
  // Throws std::bad_alloc.
  explicit UprightPicture(const PictureGeometry& geometry);

  void copy_from(const KavrinFrame& frame);
  // True when frame's picture is byte for byte the one copied last.
  bool shows(const KavrinFrame& frame) const;
  // For theora_encode_YUVin, which only reads through it.
  yuv_buffer descriptor() const;
  // Y, then U, then V, each padded: geometry.padded_bytes() of them.
  unsigned char* bytes() { return planes_.get(); }
  const unsigned char* bytes() const { return planes_.get(); }
  size_t size() const { return geometry_.padded_bytes(); }

 private:
  size_t u_offset() const;
  size_t v_offset() const;

  PictureGeometry geometry_;
  std::unique_ptr<unsigned char[]> planes_;
};

}  // namespace ralvex
