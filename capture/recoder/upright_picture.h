// A capture's picture as libtheora takes it: top row first, padded to whole
// 16x16 blocks by repeating the last column and row. It is a copy, because
// the capture library keeps a frame only through the next decode.
#pragma once

#include <theora/theora.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kavrin.h"
#include "picture_pool.h"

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
  // The copy's buffer comes from pool and goes back there.
  UprightPicture(const PictureGeometry& geometry, const KavrinFrame& frame, std::shared_ptr<PicturePool> pool);

  // True when frame's picture is byte for byte the one this was made from.
  bool shows(const KavrinFrame& frame) const;
  // For theora_encode_YUVin, which only reads through it.
  yuv_buffer descriptor() const;

 private:
  size_t u_offset() const;
  size_t v_offset() const;

  PictureGeometry geometry_;
  struct GiveBack {
    std::shared_ptr<PicturePool> pool;
    void operator()(unsigned char* buffer) const noexcept { pool->give_back(buffer); }
  };
  // Y, then U, then V, each padded; every byte is written by the copy.
  std::unique_ptr<unsigned char[], GiveBack> planes_;
};

}  // namespace ralvex
