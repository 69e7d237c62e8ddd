// pixbake's path from PNG bytes to C source, on arbitrary bytes. libpng
// refuses a chunk whose CRC is wrong, so the target puts right every CRC
// of the mutated input first: the fuzzer then reaches the decoder and the
// conversion instead of the checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "c_source.h"
#include "convertible_image.h"

namespace {

uint32_t read_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Rewrites each whole chunk's CRC after the 8-byte signature; a chunk whose
// length runs past the end is left as it is.
void fix_chunk_crcs(std::vector<uint8_t>& png) {
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t length = read_be32(&png[at]);
    if (length > png.size() - at - 12) return;
    const uLong crc = crc32(crc32(0, nullptr, 0), &png[at + 4], static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += length + 12;
  }
}

// Decoded sizes can be far larger than the input: the header's size is
// checked before libgd allocates for it, to keep runs quick and small.
bool declares_a_large_image(const std::vector<uint8_t>& png) {
  if (png.size() < 24 || std::memcmp(&png[12], "IHDR", 4) != 0) return false;
  return static_cast<uint64_t>(read_be32(&png[16])) * read_be32(&png[20]) > (1u << 22);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libgd reports every broken input on standard error: millions of lines.
  gdSetErrorMethod([](int, const char*, va_list) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Shorter than a PNG signature can hold nothing; and libgd, given the null
  // data of an empty buffer, allocates a buffer of its own it never frees.
  if (size < 8 || size > (1 << 20)) return 0;
  std::vector<uint8_t> png(data, data + size);
  fix_chunk_crcs(png);
  if (declares_a_large_image(png)) return 0;
  GdImage decoded(gdImageCreateFromPngPtr(static_cast<int>(png.size()), png.data()));
  if (!decoded) return 0;
  // The colour key is read again by libpng, from the same bytes, as the
  // program reads it from its file.
  std::optional<ColorKeyMask> key_mask;
  if (std::FILE* bytes = fmemopen(png.data(), png.size(), "rb")) {
    key_mask = read_16bit_color_key(bytes);
    std::fclose(bytes);
  }
  ConvertibleImage convertible = make_convertible(std::move(decoded), key_mask);
  if (!convertible.image) return 0;
  if (std::FILE* sink = std::fopen("/dev/null", "w")) {
    write_c_source(sink, convertible.image.get(), "fuzz");
    std::fclose(sink);
  }
  return 0;
}
