// On-disk layout of a capture stream, shared by the reader and the writer.
// FORMAT.md is the prose version of this file; keep the two in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include "kavrin.h"

namespace kavrin::format {

inline constexpr unsigned char kMagic[8] = {'K', 'A', 'V', 'R', 'I', 'N', 0x1a, '\n'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 40;
inline constexpr size_t kRecordSize = 32;
inline constexpr unsigned char kFrameTag[4] = {'K', 'F', 'R', 'M'};
inline constexpr unsigned char kEndTag[4] = {'K', 'E', 'N', 'D'};

// How a frame's payload encodes its picture.
enum class Storage : uint8_t {
  Raw = 0,        // the picture itself
  ZstdDelta = 1,  // zstd of (picture XOR previous picture); zeros before the first
};

// Limits that keep w*h a positive signed 32-bit product.
inline constexpr uint32_t kMaxDimension = 65535;
#ifdef KAVRIN_FUZZING
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 20;  // keeps fuzz runs small
#else
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
#endif

// Bytes of a picture: Y, U at w*h, V at w*h + (w*h)/4, each chroma plane
// (w/2)*(h/2). For odd sizes a few bytes between U and V are padding.
constexpr size_t picture_size(uint32_t w, uint32_t h) {
  const size_t luma = size_t{w} * h;
  return luma + luma / 4 + size_t{w / 2} * (h / 2);
}

inline bool dimensions_valid(uint32_t w, uint32_t h) {
  return w >= 1 && h >= 1 && w <= kMaxDimension && h <= kMaxDimension &&
         uint64_t{w} * h <= kMaxPixels;
}

inline void store_u16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void store_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_u64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t load_u16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t load_u32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t load_u64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Fuzzing builds accept any check value so that the fuzzer can reach the
// code behind the checks; every other build verifies them.
template <typename T>
inline bool check_matches(T stored, T computed) {
#ifdef KAVRIN_FUZZING
  (void)stored;
  (void)computed;
  return true;
#else
  return stored == computed;
#endif
}

inline uint32_t check32(const unsigned char* p, size_t n) {
  return static_cast<uint32_t>(XXH3_64bits(p, n));
}
// Every picture is hashed on the way in and out, so use the widest vector
// unit the processor has; the result is the same on all of them.
inline uint64_t picture_check(const uint8_t* picture, size_t n) {
#if defined(__x86_64__)
  return XXH3_64bits_dispatch(picture, n);
#else
  return XXH3_64bits(picture, n);
#endif
}

struct StreamHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t cursor_present = 0;
  int32_t fps_hint = 0;
  int32_t frame_scale = 1;
};

// Header: magic[8] version:u16 header_size:u16 width:u32 height:u32
// cursor:i32 fps_hint:i32 scale:i32 reserved:u32 check:u32, little-endian.
inline void encode_header(const StreamHeader& h, unsigned char out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  store_u16(out + 8, kVersion);
  store_u16(out + 10, kHeaderSize);
  store_u32(out + 12, h.width);
  store_u32(out + 16, h.height);
  store_u32(out + 20, static_cast<uint32_t>(h.cursor_present));
  store_u32(out + 24, static_cast<uint32_t>(h.fps_hint));
  store_u32(out + 28, static_cast<uint32_t>(h.frame_scale));
  store_u32(out + 36, check32(out, 36));
}

// Result of reading a header: KAVRIN_OK or the error code.
inline int decode_header(const unsigned char in[kHeaderSize], StreamHeader& h) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return KAVRIN_ERROR_NOT_A_CAPTURE;
  if (load_u16(in + 8) != kVersion || load_u16(in + 10) != kHeaderSize) {
    return KAVRIN_ERROR_UNSUPPORTED_VERSION;
  }
  if (!check_matches(load_u32(in + 36), check32(in, 36)) || load_u32(in + 32) != 0) {
    return KAVRIN_ERROR_BAD_HEADER;
  }
  h.width = load_u32(in + 12);
  h.height = load_u32(in + 16);
  h.cursor_present = static_cast<int32_t>(load_u32(in + 20));
  h.fps_hint = static_cast<int32_t>(load_u32(in + 24));
  h.frame_scale = static_cast<int32_t>(load_u32(in + 28));
  return dimensions_valid(h.width, h.height) ? KAVRIN_OK : KAVRIN_ERROR_BAD_HEADER;
}

// Frame record: tag[4] storage:u8 zero[3] timestamp:u64 payload_size:u32
// check:u32 picture_check:u64. The end record has the end tag, the frame
// count in place of the timestamp, and zeros elsewhere.
struct Record {
  bool is_end = false;
  Storage storage = Storage::Raw;
  uint64_t timestamp_or_count = 0;
  uint32_t payload_size = 0;
  uint64_t picture_check = 0;
};

inline void encode_record(const Record& r, unsigned char out[kRecordSize]) {
  std::memset(out, 0, kRecordSize);
  std::memcpy(out, r.is_end ? kEndTag : kFrameTag, 4);
  out[4] = static_cast<unsigned char>(r.storage);
  store_u64(out + 8, r.timestamp_or_count);
  store_u32(out + 16, r.payload_size);
  store_u32(out + 20, check32(out, 20));
  store_u64(out + 24, r.picture_check);
}

// Empty when the record's framing is damaged.
inline std::optional<Record> decode_record(const unsigned char in[kRecordSize]) {
  if (!check_matches(load_u32(in + 20), check32(in, 20))) return std::nullopt;
  if (in[5] != 0 || in[6] != 0 || in[7] != 0) return std::nullopt;
  Record r;
  if (std::memcmp(in, kEndTag, 4) == 0) {
    r.is_end = true;
  } else if (std::memcmp(in, kFrameTag, 4) != 0) {
    return std::nullopt;
  }
  if (in[4] > static_cast<unsigned char>(Storage::ZstdDelta)) return std::nullopt;
  r.storage = static_cast<Storage>(in[4]);
  r.timestamp_or_count = load_u64(in + 8);
  r.payload_size = load_u32(in + 16);
  r.picture_check = load_u64(in + 24);
  return r;
}

// XOR src into dst, the delta step of both directions. Word-sized steps
// on buffers that never overlap let the compiler use vector registers.
inline void xor_into(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t a[4], b[4];
    std::memcpy(a, dst + i, 32);
    std::memcpy(b, src + i, 32);
    for (int k = 0; k < 4; ++k) a[k] ^= b[k];
    std::memcpy(dst + i, a, 32);
  }
  for (; i < n; ++i) dst[i] ^= src[i];
}

}  // namespace kavrin::format
