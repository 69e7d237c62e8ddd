/*
 * Turns a capture's bottom-row-first planar 4:2:0 picture into a top-row-first buffer padded to
 * 16x16 blocks, and describes it for libtheora. PictureGeometry gives the capture's plane sizes
 * and the padded ones; UprightPicture owns one buffer of padded_bytes holding Y, then U, then V.
 * copy_from finds the capture's three planes and copies each flipped, extending its edges; shows
 * compares a frame with the last copy over the unpadded area only; descriptor hands the three
 * planes to theora_encode_YUVin with their padded strides.
 */
#include "upright_picture.h"

#include <cstring>

#include "theora_setup.h"

namespace ralvex {

namespace {

struct Plane {
  const uint8_t* source;  // the capture's rows, bottom row first
  int width, height;      // the capture's
};

// The capture's planes in its own layout (see kavrin.h).
void capture_planes(const PictureGeometry& g, const KavrinFrame& frame, Plane planes[3]) {
  const size_t luma = static_cast<size_t>(g.width) * g.height;
  planes[0] = {frame.picture, g.width, g.height};
  planes[1] = {frame.picture + luma, g.chroma_width, g.chroma_height};
  // V starts a quarter of the luma after U. Example 5x4: luma is 20 bytes, U at 20 holds 2x2, V
  // starts at 25, so byte 24 is skipped.
  planes[2] = {frame.picture + luma + luma / 4, g.chroma_width, g.chroma_height};
}

// Copies a plane into one of padded_width x padded_height, top row first,
// repeating its last column and bottom row into the padding. An empty plane
// (the chroma of a one-pixel-high picture) becomes grey.
void copy_upright_extending_edges(const Plane& plane, unsigned char* dst, int padded_width, int padded_height) {
  if (plane.width == 0 || plane.height == 0) {
    std::memset(dst, 128, static_cast<size_t>(padded_width) * padded_height);
    return;
  }
  for (int y = 0; y < padded_height; ++y) {
    // Row 0 of the source is the picture's bottom row. Example: height 3 padded to 16 takes rows
    // 2, 1, 0, then row 0 for y 3 to 15.
    const int source_row = y < plane.height ? plane.height - 1 - y : 0;
    const uint8_t* row = plane.source + static_cast<size_t>(source_row) * plane.width;
    unsigned char* out = dst + static_cast<size_t>(y) * padded_width;
    std::memcpy(out, row, static_cast<size_t>(plane.width));
    // When the width is already a multiple of 16 this fills zero bytes.
    std::memset(out + plane.width, row[plane.width - 1], static_cast<size_t>(padded_width - plane.width));
  }
}

bool same_rows(const Plane& plane, const unsigned char* copy, int padded_width) {
  // Only the picture's own rows and columns are compared: the padding is made from them.
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* row = plane.source + static_cast<size_t>(plane.height - 1 - y) * plane.width;
    if (std::memcmp(copy + static_cast<size_t>(y) * padded_width, row, static_cast<size_t>(plane.width)) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

PictureGeometry::PictureGeometry(int w, int h)
    : width(w), height(h), chroma_width(w / 2), chroma_height(h / 2),
      padded_width(round_up_16(w)), padded_height(round_up_16(h)) {}

size_t PictureGeometry::padded_bytes() const {
  // Example: 5x4 pads to 16x16, giving 256 luma bytes plus two 8x8 chroma planes, 384 in all.
  return static_cast<size_t>(padded_width) * padded_height * 3 / 2;
}

UprightPicture::UprightPicture(const PictureGeometry& geometry)
    : geometry_(geometry), planes_(new unsigned char[geometry.padded_bytes()]) {}

void UprightPicture::copy_from(const KavrinFrame& frame) {
  Plane planes[3];
  capture_planes(geometry_, frame, planes);
  const int pw = geometry_.padded_width, ph = geometry_.padded_height;
  copy_upright_extending_edges(planes[0], planes_.get(), pw, ph);
  // Padded sizes are multiples of 16, so halving them leaves no remainder.
  copy_upright_extending_edges(planes[1], planes_.get() + u_offset(), pw / 2, ph / 2);
  copy_upright_extending_edges(planes[2], planes_.get() + v_offset(), pw / 2, ph / 2);
}

bool UprightPicture::shows(const KavrinFrame& frame) const {
  Plane planes[3];
  capture_planes(geometry_, frame, planes);
  const int pw = geometry_.padded_width;
  return same_rows(planes[0], planes_.get(), pw) && same_rows(planes[1], planes_.get() + u_offset(), pw / 2) &&
         same_rows(planes[2], planes_.get() + v_offset(), pw / 2);
}

yuv_buffer UprightPicture::descriptor() const {
  const int pw = geometry_.padded_width, ph = geometry_.padded_height;
  auto* y = const_cast<unsigned char*>(planes_.get());
  // In yuv_buffer's order: luma width, height and stride, chroma width, height and stride, then
  // the Y, U and V pointers.
  return yuv_buffer{pw, ph, pw, pw / 2, ph / 2, pw / 2, y, y + u_offset(), y + v_offset()};
}

size_t UprightPicture::u_offset() const {
  return static_cast<size_t>(geometry_.padded_width) * geometry_.padded_height;
}

size_t UprightPicture::v_offset() const {
  // U takes (padded_width / 2) * (padded_height / 2) bytes before V.
  return u_offset() + static_cast<size_t>(geometry_.padded_width / 2) * (geometry_.padded_height / 2);
}

}  // namespace ralvex
