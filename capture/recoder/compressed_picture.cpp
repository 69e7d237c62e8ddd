#include "compressed_picture.h"

#include <cstring>
#include <new>

namespace ralvex {

namespace {

// zstd's fastest regular level: pictures are compressed on the conversion
// side, which must keep ahead of every worker.
constexpr int kCompressionLevel = 1;

}  // namespace

PictureCompressor::PictureCompressor(size_t picture_bytes, int threads)
    : picture_bytes_(picture_bytes),
      context_(ZSTD_createCCtx()),
      scratch_bytes_(ZSTD_compressBound(picture_bytes)) {
  if (!context_) throw std::bad_alloc();
  scratch_.reset(new unsigned char[scratch_bytes_]);
  ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_compressionLevel, kCompressionLevel);
  // Without a checksum: the bytes never leave the process.
  ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_checksumFlag, 0);
  // Only a hint: a library built without threads compresses all the same.
  if (threads > 0 && !ZSTD_isError(ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_nbWorkers, threads))) {
    // Jobs as small as zstd takes, so that a picture of a few MB spreads.
    ZSTD_CCtx_setParameter(context_.get(), ZSTD_c_jobSize, 512 << 10);
  }
}

size_t PictureCompressor::memory_bytes() const { return scratch_bytes_; }

std::span<const unsigned char> PictureCompressor::compress(const unsigned char* picture) {
  const size_t size = ZSTD_compress2(context_.get(), scratch_.get(), scratch_bytes_, picture, picture_bytes_);
  // The bound holds for any input; only memory can fail here.
  if (ZSTD_isError(size)) throw std::bad_alloc();
  return {scratch_.get(), size};
}

CompressedPicture::CompressedPicture(std::span<const unsigned char> compressed, std::shared_ptr<MemoryBudget> budget)
    : size_(compressed.size()), budget_(std::move(budget)) {
  // Charged before it is allocated, so that waiting for room holds none.
  budget_->take_picture(size_);
  try {
    bytes_.reset(new unsigned char[size_]);
  } catch (const std::bad_alloc&) {
    budget_->give_back_picture(size_);
    throw;
  }
  std::memcpy(bytes_.get(), compressed.data(), size_);
}

CompressedPicture::~CompressedPicture() { budget_->give_back_picture(size_); }

bool CompressedPicture::decompress_into(ZSTD_DCtx* context, unsigned char* picture, size_t picture_bytes) const {
  const size_t size = ZSTD_decompressDCtx(context, picture, picture_bytes, bytes_.get(), size_);
  return !ZSTD_isError(size) && size == picture_bytes;
}

}  // namespace ralvex
