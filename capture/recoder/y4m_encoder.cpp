#include "y4m_encoder.h"

#include <cstdio>

#include "die.h"
#include "output.h"
#include "run_state.h"

namespace ralvex {

namespace {

struct PlaneLayout {
  const uint8_t* start;  // the capture's rows of width bytes, bottom row first
  int width, rows;
};

// Queues one plane of out_width x out_rows, the picture's top row (memory's
// last) first. A 4:2:0 plane of an odd-sized picture is half the size
// rounded up, one column or row more than the capture keeps: its last
// column and row are repeated. A plane the capture has nothing of (the
// chroma of a one-pixel-high picture) is grey.
void add_plane_top_first(GatherWriter& out, const PlaneLayout& plane, int out_width, int out_rows,
                         const std::vector<uint8_t>& grey) {
  if (plane.width == 0 || plane.rows == 0) {
    for (int row = 0; row < out_rows; ++row) out.add(grey.data(), static_cast<size_t>(out_width));
    return;
  }
  for (int row = out_rows - 1; row >= 0; --row) {
    const int source_row = row < out_rows - plane.rows ? 0 : row - (out_rows - plane.rows);
    const uint8_t* bytes = plane.start + static_cast<size_t>(source_row) * plane.width;
    out.add(bytes, static_cast<size_t>(plane.width));
    if (out_width > plane.width) out.add(bytes + plane.width - 1, static_cast<size_t>(out_width - plane.width));
  }
}

}  // namespace

void TY4MEncoder::WriteHeader() {
  char header[128];
  const int length = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip\n",
                                   stream_info.frameWidth, stream_info.frameHeight, frame_rate);
  if (length < 0 || static_cast<size_t>(length) >= sizeof header) die("YUV4MPEG2 header too long");
  iovec piece{header, static_cast<size_t>(length)};
  write_unit(output_fd, &piece, 1);
  grey_.assign(static_cast<size_t>((stream_info.frameWidth + 1) / 2), 128);
}

void TY4MEncoder::WriteFrame(const KavrinFrame* frame) {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  const int luma = w * h;
  const int chroma_width = (w + 1) / 2, chroma_rows = (h + 1) / 2;
  const uint8_t* y = frame->picture;
  const uint8_t* u = y + luma;
  const uint8_t* v = u + luma / 4;
  GatherWriter out(output_fd);
  out.add("FRAME\n", 6);
  add_plane_top_first(out, {y, w, h}, w, h, grey_);
  add_plane_top_first(out, {u, w / 2, h / 2}, chroma_width, chroma_rows, grey_);
  add_plane_top_first(out, {v, w / 2, h / 2}, chroma_width, chroma_rows, grey_);
  out.flush();
}

void TY4MEncoder::Finish() {}

}  // namespace ralvex
