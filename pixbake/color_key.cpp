/*
 * Reads the tRNS key of a 16-bit grey or RGB PNG with libpng and marks, in a ColorKeyMask, each
 * pixel whose full 16-bit samples all equal it. The file is rewound, read_format reads the header
 * and key, read_pixels decodes every row into one buffer, and then each pixel is compared. Each
 * step that can fail sits in a function with its own setjmp, so a longjmp from jump_back returns
 * false there, and ReadStruct frees libpng's structures on every return.
 */
#include "color_key.h"

#include <png.h>

#include <cstdint>

namespace {

struct KeyedFormat {
  bool has_key = false;
  int channels = 0;
  png_uint_32 width = 0, height = 0;
  png_color_16 key{};
};

// libpng reports failures by longjmp: these two functions hold the jump
// targets and keep no object with a destructor of its own.
[[noreturn]] void jump_back(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

bool read_format(png_structp png, png_infop info, std::FILE* file, KeyedFormat& format) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  // Another depth or colour type, or no key, is not an error: has_key stays false and the caller
  // returns nothing.
  if (png_get_bit_depth(png, info) != 16 || (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_RGB)) return true;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, nullptr, nullptr, &key) == 0 || key == nullptr) return true;
  format = {true, type == PNG_COLOR_TYPE_RGB ? 3 : 1, png_get_image_width(png, info),
            png_get_image_height(png, info), *key};
  return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Makes png_read_image deliver whole rows even when the file is interlaced.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows);
  return true;
}

struct ReadStruct {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, ignore_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Samples are stored high byte first: bytes 0x12, 0x34 give 0x1234.
uint16_t sample(const png_byte* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

std::optional<ColorKeyMask> read_16bit_color_key(std::FILE* file) {
  ReadStruct reader;
  if (!reader.info || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  KeyedFormat format;
  if (!read_format(reader.png, reader.info, file, format) || !format.has_key) return std::nullopt;
  // Two bytes per sample: a 10-pixel-wide RGB image has rows of 10*3*2 = 60 bytes.
  const size_t row_bytes = size_t(format.width) * size_t(format.channels) * 2;
  std::vector<png_byte> pixels(row_bytes * format.height);
  std::vector<png_bytep> rows(format.height);
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * row_bytes;
  if (!read_pixels(reader.png, reader.info, rows.data())) return std::nullopt;

  const png_color_16& key = format.key;
  ColorKeyMask mask(static_cast<int>(format.width), static_cast<int>(format.height));
  for (int y = 0; y < mask.height(); ++y) {
    const png_byte* at = rows[size_t(y)];
    // Steps 2 bytes per channel: 6 for RGB, 2 for grey.
    for (int x = 0; x < mask.width(); ++x, at += 2 * format.channels) {
      const bool keyed = format.channels == 1
                             ? sample(at) == key.gray
                             : sample(at) == key.red && sample(at + 2) == key.green && sample(at + 4) == key.blue;
      if (keyed) mask.set_keyed(x, y);
    }
  }
  return mask;
}
