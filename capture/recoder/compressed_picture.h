// Pictures waiting for a worker are kept compressed, losslessly: a screen
// capture's picture shrinks to a small share of its size, so that enough
// of them for every worker fit the budget even at large sizes.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <memory>
#include <span>

#include "memory_budget.h"

namespace ralvex {

struct ZstdCompressFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct ZstdDecompressFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using ZstdDecompressor = std::unique_ptr<ZSTD_DCtx, ZstdDecompressFree>;

// The conversion side's compressor, for pictures of picture_bytes.
class PictureCompressor {
 public:
  // threads: zstd's own workers for one picture (0: none). Throws
  // std::bad_alloc when its memory is not there.
  PictureCompressor(size_t picture_bytes, int threads);

  // The picture compressed; valid until the next call.
  std::span<const unsigned char> compress(const unsigned char* picture);
  // What it holds for its output.
  size_t memory_bytes() const;

 private:
  size_t picture_bytes_;
  std::unique_ptr<ZSTD_CCtx, ZstdCompressFree> context_;
  std::unique_ptr<unsigned char[]> scratch_;
  size_t scratch_bytes_;
};

class CompressedPicture {
 public:
  // A copy of compressed, charged to budget (which may wait) until the
  // picture goes. Throws std::bad_alloc.
  CompressedPicture(std::span<const unsigned char> compressed, std::shared_ptr<MemoryBudget> budget);
  ~CompressedPicture();
  CompressedPicture(const CompressedPicture&) = delete;
  CompressedPicture& operator=(const CompressedPicture&) = delete;

  // False when it does not decompress to exactly picture_bytes.
  bool decompress_into(ZSTD_DCtx* context, unsigned char* picture, size_t picture_bytes) const;

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t size_;
  std::shared_ptr<MemoryBudget> budget_;
};

}  // namespace ralvex
