/*
 * Writes a capture stream to a file descriptor: the constructor writes the header, each
 * write_frame call writes a fixed-size record followed by its payload, and finish writes an end
 * record that carries the frame count. In Compressed mode each picture is XORed with the previous
 * one and the delta is compressed with zstd. The compressed payload is used only when it is
 * smaller than the picture; otherwise the raw picture is written. Impl holds the shared state: the
 * reference picture, reusable scratch buffers, the zstd context, the frame count and the finished
 * flag. write_frame throws once finish has run.
 */
#include "kavrin/stream_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <zstd.h>

#include "format.h"

namespace kavrin {

namespace fmt = format;

namespace {

// Loops because write(2) may write fewer bytes than asked. EINTR is retried, and any other error
// throws with errno. With n of zero nothing is written.
void write_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "writing capture stream");
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
}

// Lets unique_ptr release the zstd context with ZSTD_freeCCtx.
struct ZstdCctxFree {
  void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};

// Level 3 is zstd's default; screen deltas are mostly zeros, and higher
// levels buy little on them for a large cost in recording time.
constexpr int kCompressionLevel = 3;

}  // namespace

size_t picture_size(uint32_t width, uint32_t height) {
  return fmt::picture_size(width, height);
}

struct StreamWriter::Impl {
  int fd;
  FrameStorage storage;
  // Size of one picture, fixed for the whole stream by the constructor's dimensions.
  size_t picture_bytes;
  bool finished = false;
  uint64_t frames = 0;
  std::vector<uint8_t> previous;  // the last picture, for the delta
  // The delta and compressed buffers are scratch space sized once in the constructor, so
  // write_frame allocates nothing. Both stay empty in Raw mode.
  std::vector<uint8_t> delta;
  std::vector<uint8_t> compressed;
  std::unique_ptr<ZSTD_CCtx, ZstdCctxFree> cctx;
};

// Dimensions are checked before anything is allocated or written. The header goes out at once, so
// a stream with no frames still starts with a header.
StreamWriter::StreamWriter(int fd, const StreamParameters& p, FrameStorage storage) {
  if (!fmt::dimensions_valid(p.width, p.height)) {
    throw std::invalid_argument("picture size " + std::to_string(p.width) + "x" +
                                std::to_string(p.height) + " is out of range");
  }
  impl_ = std::make_unique<Impl>();
  impl_->fd = fd;
  impl_->storage = storage;
  impl_->picture_bytes = fmt::picture_size(p.width, p.height);
  if (storage == FrameStorage::Compressed) {
    // A zeroed reference makes the first delta equal to the first picture itself.
    impl_->previous.assign(impl_->picture_bytes, 0);
    impl_->delta.resize(impl_->picture_bytes);
    // ZSTD_compressBound is the worst-case output size, so compression never fails for lack of
    // room.
    impl_->compressed.resize(ZSTD_compressBound(impl_->picture_bytes));
    impl_->cctx.reset(ZSTD_createCCtx());
    if (!impl_->cctx) throw std::bad_alloc();
  }
  unsigned char header[fmt::kHeaderSize];
  fmt::encode_header({p.width, p.height, p.cursor_present, p.fps_hint, p.frame_scale}, header);
  write_all(fd, header, sizeof header);
}

StreamWriter::~StreamWriter() = default;

void StreamWriter::write_frame(uint64_t timestamp, const uint8_t* picture) {
  Impl& s = *impl_;
  if (s.finished) throw std::logic_error("frame written after finish");
  fmt::Record record;
  record.timestamp_or_count = timestamp;
  // The check is taken over the original picture, not the payload, so a reader can verify the
  // rebuilt picture.
  record.picture_check = fmt::picture_check(picture, s.picture_bytes);
  const uint8_t* payload = picture;
  size_t payload_size = s.picture_bytes;
  if (s.storage == FrameStorage::Compressed) {
    // XOR with the previous picture turns every unchanged byte into zero, which zstd compresses
    // well.
    std::memcpy(s.delta.data(), picture, s.picture_bytes);
    fmt::xor_into(s.delta.data(), s.previous.data(), s.picture_bytes);
    const size_t n = ZSTD_compressCCtx(s.cctx.get(), s.compressed.data(), s.compressed.size(),
                                       s.delta.data(), s.picture_bytes, kCompressionLevel);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    // The previous picture is the reference either way, so a raw frame in
    // the middle of a compressed stream keeps the next delta valid.
    std::memcpy(s.previous.data(), picture, s.picture_bytes);
    // The compressed payload is kept only when it is strictly smaller. For example, a 829-byte
    // picture that compresses to 900 bytes is written raw.
    if (n < s.picture_bytes) {
      record.storage = fmt::Storage::ZstdDelta;
      payload = s.compressed.data();
      payload_size = n;
    }
  }
  record.payload_size = static_cast<uint32_t>(payload_size);
  unsigned char bytes[fmt::kRecordSize];
  fmt::encode_record(record, bytes);
  write_all(s.fd, bytes, sizeof bytes);
  write_all(s.fd, payload, payload_size);
  // Counts only frames whose record and payload were both written, because a throwing write_all
  // skips this line.
  ++s.frames;
}

// Calling finish again does nothing. The defaulted destructor writes no end record, so a writer
// destroyed without finish leaves a stream that readers report as truncated.
void StreamWriter::finish() {
  Impl& s = *impl_;
  if (s.finished) return;
  fmt::Record end;
  end.is_end = true;
  end.timestamp_or_count = s.frames;
  unsigned char bytes[fmt::kRecordSize];
  fmt::encode_record(end, bytes);
  write_all(s.fd, bytes, sizeof bytes);
  s.finished = true;
}

uint64_t StreamWriter::frames_written() const { return impl_->frames; }

}  // namespace kavrin
