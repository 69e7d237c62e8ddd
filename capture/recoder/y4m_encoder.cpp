#include "y4m_encoder.h"

#include <cstdio>

#include "die.h"
#include "output.h"
#include "run_state.h"

namespace ralvex {

namespace {

// Queues the rows of one plane, last row first.
void add_rows_bottom_up(GatherWriter& out, const uint8_t* plane, int width, int rows) {
  for (int row = rows - 1; row >= 0; --row) {
    out.add(plane + static_cast<size_t>(row) * width, static_cast<size_t>(width));
  }
}

}  // namespace

void TY4MEncoder::WriteHeader() {
  char header[128];
  const int length = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip\n",
                                   stream_info.frameWidth, stream_info.frameHeight, frame_rate);
  if (length < 0 || static_cast<size_t>(length) >= sizeof header) die("YUV4MPEG2 header too long");
  write_all(output_fd, header, static_cast<size_t>(length));
}

void TY4MEncoder::WriteFrame(const KavrinFrame* frame) {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  const int luma = w * h;
  const uint8_t* y = frame->picture;
  const uint8_t* u = y + luma;
  const uint8_t* v = u + luma / 4;
  GatherWriter out(output_fd);
  out.add("FRAME\n", 6);
  add_rows_bottom_up(out, y, w, h);
  add_rows_bottom_up(out, u, w / 2, h / 2);
  add_rows_bottom_up(out, v, w / 2, h / 2);
  out.flush();
}

void TY4MEncoder::Finish() {}

}  // namespace ralvex
