// The decoding side of libkavrin: the C interface of kavrin.h.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <new>

#include <zstd.h>

#include "fd_reader.h"
#include "format.h"
#include "kavrin.h"

namespace fmt = kavrin::format;

// Deleter that lets the unique_ptr release the decompression context with ZSTD_freeDCtx.
struct ZstdDctxFree {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// The handle behind the C interface, which holds the reader, the decoded header, and the buffers
// and state kept between KavrinStreamDecodeFrame calls.
struct KavrinStream {
  KavrinStream(int descriptor, bool owns) : fd(descriptor), owns_fd(owns), reader(descriptor) {}
  ~KavrinStream() {
    // Only a descriptor opened by KavrinStreamCreateFileName is closed; one passed to
    // KavrinStreamCreateFd stays open.
    if (owns_fd) ::close(fd);
  }
  KavrinStream(const KavrinStream&) = delete;
  KavrinStream& operator=(const KavrinStream&) = delete;

  int fd;
  bool owns_fd;
  kavrin::FdReader reader;
  fmt::StreamHeader header;
  // Set by read_header from picture_size. For example, a 4x2 picture is 8 luma bytes plus 2 plus
  // 2*1, which is 12.
  size_t picture_bytes = 0;
  // Two pictures, used in turn, so that the frame handed out last stays
  // intact while the next one is decoded. Allocated at the first decode:
  // opening a stream reads its header and nothing more.
  std::unique_ptr<uint8_t[]> pictures[2];
  std::unique_ptr<uint8_t[]> payload;
  // ZSTD_compressBound of picture_bytes, the largest payload a compressed frame may declare.
  size_t payload_capacity = 0;
  std::unique_ptr<ZSTD_DCtx, ZstdDctxFree> dctx;
  KavrinFrame frames[2] = {};
  int last = -1;  // index of the picture handed out last
  uint64_t frames_decoded = 0;
  int final_result = KAVRIN_OK;  // end of stream or the first error, once reached
};

namespace {

// Any end of input counts as truncation, even one before the first byte; only a failed read(2)
// gives READ.
int read_error(kavrin::ReadResult r) {
  return r == kavrin::ReadResult::Error ? KAVRIN_ERROR_READ : KAVRIN_ERROR_TRUNCATED;
}

// The 8 magic bytes are read and checked on their own first, so a short or foreign input reports
// NOT_A_CAPTURE rather than TRUNCATED; the remaining 32 bytes follow.
int read_header(KavrinStream& s) {
  unsigned char bytes[fmt::kHeaderSize];
  const auto magic = s.reader.read_exact(bytes, sizeof fmt::kMagic);
  if (magic == kavrin::ReadResult::Error) return KAVRIN_ERROR_READ;
  if (magic != kavrin::ReadResult::Complete) return KAVRIN_ERROR_NOT_A_CAPTURE;
  if (std::memcmp(bytes, fmt::kMagic, sizeof fmt::kMagic) != 0) return KAVRIN_ERROR_NOT_A_CAPTURE;
  const auto rest = s.reader.read_exact(bytes + sizeof fmt::kMagic, fmt::kHeaderSize - sizeof fmt::kMagic);
  if (rest != kavrin::ReadResult::Complete) return read_error(rest);
  const int result = fmt::decode_header(bytes, s.header);
  if (result != KAVRIN_OK) return result;
  s.picture_bytes = fmt::picture_size(s.header.width, s.header.height);
  return KAVRIN_OK;
}

int allocate_buffers(KavrinStream& s) {
  if (s.pictures[0]) return KAVRIN_OK;
  s.payload_capacity = ZSTD_compressBound(s.picture_bytes);
  s.pictures[0].reset(new (std::nothrow) uint8_t[s.picture_bytes]);
  s.pictures[1].reset(new (std::nothrow) uint8_t[s.picture_bytes]);
  s.payload.reset(new (std::nothrow) uint8_t[s.payload_capacity]);
  s.dctx.reset(ZSTD_createDCtx());
  if (!s.pictures[0] || !s.pictures[1] || !s.payload || !s.dctx) {
    // Clearing pictures[0], the marker checked above, makes a later call attempt the whole
    // allocation again.
    s.pictures[0].reset();
    return KAVRIN_ERROR_OUT_OF_MEMORY;
  }
  return KAVRIN_OK;
}

int read_picture(KavrinStream& s, const fmt::Record& record, uint8_t* picture) {
  if (record.storage == fmt::Storage::Raw) {
    // A raw payload must be exactly one picture.
    if (record.payload_size != s.picture_bytes) return KAVRIN_ERROR_CORRUPT_FRAME;
    const auto r = s.reader.read_exact(picture, s.picture_bytes);
    return r == kavrin::ReadResult::Complete ? KAVRIN_OK : read_error(r);
  }
  // A size above payload_capacity is refused before reading, because the payload buffer holds only
  // that many bytes.
  if (record.payload_size == 0 || record.payload_size > s.payload_capacity) {
    return KAVRIN_ERROR_CORRUPT_FRAME;
  }
  const auto r = s.reader.read_exact(s.payload.get(), record.payload_size);
  if (r != kavrin::ReadResult::Complete) return read_error(r);
  const size_t produced = ZSTD_decompressDCtx(s.dctx.get(), picture, s.picture_bytes,
                                              s.payload.get(), record.payload_size);
  // Decompressed output must fill exactly one picture; anything shorter is corrupt.
  if (ZSTD_isError(produced) || produced != s.picture_bytes) return KAVRIN_ERROR_CORRUPT_FRAME;
  // The first frame's delta is against an all-zero picture: nothing to undo.
  if (s.last >= 0) fmt::xor_into(picture, s.pictures[s.last].get(), s.picture_bytes);
  return KAVRIN_OK;
}

int decode_next(KavrinStream& s, KavrinFrame** out) {
  unsigned char bytes[fmt::kRecordSize];
  const auto r = s.reader.read_exact(bytes, sizeof bytes);
  // A stream always closes with an end record, so running out of input
  // anywhere else means it was cut short.
  if (r != kavrin::ReadResult::Complete) return read_error(r);
  const auto record = fmt::decode_record(bytes);
  if (!record) return KAVRIN_ERROR_CORRUPT_FRAME;
  if (record->is_end) {
    // The end record's count must equal the frames decoded, for example 3 after three frames, and
    // its other fields must be zero.
    const bool consistent = record->timestamp_or_count == s.frames_decoded &&
                            record->payload_size == 0 && record->picture_check == 0;
    return consistent ? KAVRIN_END_OF_STREAM : KAVRIN_ERROR_CORRUPT_FRAME;
  }
  if (const int a = allocate_buffers(s); a != KAVRIN_OK) return a;
  // Decode into the buffer not handed out last: a last of -1 or 1 gives 0, and 0 gives 1. The
  // previous frame therefore stays readable and serves as the delta base.
  const int target = s.last == 0 ? 1 : 0;
  uint8_t* picture = s.pictures[target].get();
  if (const int p = read_picture(s, *record, picture); p != KAVRIN_OK) return p;
  if (!fmt::check_matches(record->picture_check, fmt::picture_check(picture, s.picture_bytes))) {
    return KAVRIN_ERROR_CORRUPT_FRAME;
  }
  s.frames[target] = KavrinFrame{record->timestamp_or_count, picture};
  s.last = target;
  ++s.frames_decoded;
  *out = &s.frames[target];
  return KAVRIN_OK;
}

int create_stream(KavrinStreamInfo* info, int fd, bool owns_fd, KavrinStream** out) {
  // If this allocation fails, the descriptor is closed here, but only when owned. Later failures
  // destroy the stream, whose destructor closes an owned descriptor.
  auto stream = std::unique_ptr<KavrinStream>(new (std::nothrow) KavrinStream(fd, owns_fd));
  if (!stream) {
    if (owns_fd) ::close(fd);
    return KAVRIN_ERROR_OUT_OF_MEMORY;
  }
  if (!stream->reader.has_buffer()) return KAVRIN_ERROR_OUT_OF_MEMORY;
  if (const int r = read_header(*stream); r != KAVRIN_OK) return r;
  const auto& h = stream->header;
  info->frameWidth = static_cast<int32_t>(h.width);
  info->frameHeight = static_cast<int32_t>(h.height);
  info->cursorPresent = h.cursor_present;
  info->fpsHint = h.fps_hint;
  info->frameScale = h.frame_scale;
  *out = stream.release();
  return KAVRIN_OK;
}

int check_request(int mode, const KavrinStreamInfo* info, KavrinStream** out) {
  // *out is cleared first, so every later failure leaves it null.
  if (!out) return KAVRIN_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!info) return KAVRIN_ERROR_INVALID_ARGUMENT;
  if (mode != KAVRIN_MODE_DECODE) return KAVRIN_ERROR_UNSUPPORTED_MODE;
  if (info->format != KAVRIN_FORMAT_YUV420) return KAVRIN_ERROR_UNSUPPORTED_FORMAT;
  return KAVRIN_OK;
}

}  // namespace

extern "C" {

int KavrinStreamCreateFd(int mode, KavrinStreamInfo* info, int fd, KavrinStream** out) {
  if (const int r = check_request(mode, info, out); r != KAVRIN_OK) return r;
  if (fd < 0) return KAVRIN_ERROR_INVALID_ARGUMENT;
  // The stream will not close this descriptor, on success or on failure.
  return create_stream(info, fd, false, out);
}

int KavrinStreamCreateFileName(int mode, KavrinStreamInfo* info, const char* path,
                               KavrinStream** out) {
  if (const int r = check_request(mode, info, out); r != KAVRIN_OK) return r;
  if (!path) return KAVRIN_ERROR_INVALID_ARGUMENT;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return KAVRIN_ERROR_OPEN;
  return create_stream(info, fd, true, out);
}

int KavrinStreamDecodeFrame(KavrinStream* stream, KavrinFrame** out, int flags) {
  if (!out) return KAVRIN_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!stream || flags != 1) return KAVRIN_ERROR_INVALID_ARGUMENT;
  // Once the end of the stream or an error is reached, later calls return that same code without
  // reading.
  if (stream->final_result != KAVRIN_OK) return stream->final_result;
  const int r = decode_next(*stream, out);
  if (r != KAVRIN_OK) stream->final_result = r;
  return r;
}

int KavrinStreamDestroy(KavrinStream* stream) {
  // Deleting null does nothing, so destroying a null stream returns OK.
  delete stream;
  return KAVRIN_OK;
}

}  // extern "C"
