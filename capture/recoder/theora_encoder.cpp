#include "theora_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <new>

#include "die.h"
#include "output.h"
#include "progress.h"
#include "run_state.h"

namespace ralvex {

namespace {

struct CommentTag {
  const char* tag;
  const char* value;
};

const CommentTag kCommentTags[] = {
    {"ENCODER", "ralvex"},
    {"SOURCE", "vennic"},
    {nullptr, nullptr},
};

// A fixed serial number keeps the output reproducible; the file holds one
// logical stream, so there is nothing for it to be told apart from.
constexpr int kStreamSerial = 0x72616c76;

// libtheora reports failures as negative results; they are fatal.
int check(const char* call, int result) {
  if (result < 0) {
    progress_interrupt();
    std::fprintf(stderr, "theora error(%s): %d\n", call, result);
    exit_failure();
  }
  return result;
}

int round_up_16(int n) { return (n + 15) & ~15; }

// Copies a plane of width x height, stored bottom row first, into one of
// padded_width x padded_height top row first, repeating the picture's last
// column and bottom row into the padding. An empty source (the chroma of a
// one-pixel-high picture) becomes grey.
void copy_upright_extending_edges(const unsigned char* src, int width, int height, unsigned char* dst,
                                  int padded_width, int padded_height) {
  if (width == 0 || height == 0) {
    std::memset(dst, 128, static_cast<size_t>(padded_width) * padded_height);
    return;
  }
  for (int y = 0; y < padded_height; ++y) {
    const int source_row = y < height ? height - 1 - y : 0;
    const unsigned char* row = src + static_cast<size_t>(source_row) * width;
    unsigned char* out = dst + static_cast<size_t>(y) * padded_width;
    std::memcpy(out, row, static_cast<size_t>(width));
    std::memset(out + width, row[width - 1], static_cast<size_t>(padded_width - width));
  }
}

}  // namespace

void TOggTheoraEncoder::WriteHeader() {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  const int w16 = round_up_16(w);
  const int h16 = round_up_16(h);
  descriptor_.y_width = descriptor_.y_stride = w16;
  descriptor_.uv_width = descriptor_.uv_stride = w16 / 2;
  descriptor_.y_height = h16;
  descriptor_.uv_height = h16 / 2;

  // The legacy interface encodes whole 16x16 blocks: the encoded size is
  // padded and the picture region is the capture's size at the origin.
  theora_info info;
  theora_info_init(&info);
  info.width = static_cast<ogg_uint32_t>(w16);
  info.height = static_cast<ogg_uint32_t>(h16);
  info.frame_width = static_cast<ogg_uint32_t>(w);
  info.frame_height = static_cast<ogg_uint32_t>(h);
  info.offset_x = 0;
  info.offset_y = 0;
  info.fps_numerator = static_cast<ogg_uint32_t>(frame_rate);
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.quality = 63;
  info.quick_p = 0;
  info.dropframes_p = 1;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = 64;
  info.keyframe_frequency_force = 64;
  info.keyframe_data_target_bitrate = static_cast<ogg_uint32_t>(info.target_bitrate * 1.5);
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  info.noise_sensitivity = 1;
  check("theora_encode_init", theora_encode_init(&state_, &info));
  theora_info_clear(&info);

  // Holds a padded copy of pictures whose size is not a multiple of 16.
  work_buffer_ = new (std::nothrow) unsigned char[static_cast<size_t>(w16) * h16 * 3 / 2];
  if (!work_buffer_) die("Out of memory for a %dx%d frame", w16, h16);
  ogg_stream_init(&stream_, kStreamSerial);

  ogg_packet packet;
  check("theora_encode_header", theora_encode_header(&state_, &packet));
  ogg_stream_packetin(&stream_, &packet);
  // The identification header is the first page, alone.
  ogg_page page;
  if (ogg_stream_pageout(&stream_, &page) > 0) write_page(page);

  theora_comment comment;
  theora_comment_init(&comment);
  for (const CommentTag* t = kCommentTags; t->tag; ++t) {
    theora_comment_add_tag(&comment, const_cast<char*>(t->tag), const_cast<char*>(t->value));
  }
  check("theora_encode_comment", theora_encode_comment(&comment, &packet));
  ogg_stream_packetin(&stream_, &packet);
  // theora_encode_comment hands over a packet of its own allocation.
  std::free(packet.packet);
  theora_comment_clear(&comment);

  // The setup header waits for the first frame: a run without frames marks
  // it as the end of the stream.
  check("theora_encode_tables", theora_encode_tables(&state_, &packet));
  hold_packet(packet);
  holding_setup_header_ = true;
}

void TOggTheoraEncoder::WriteFrame(const KavrinFrame* frame) {
  point_descriptor_at(frame);
  check("theora_encode_YUVin", theora_encode_YUVin(&state_, &descriptor_));
  ogg_packet packet;
  if (check("theora_encode_packetout", theora_encode_packetout(&state_, 0, &packet)) == 0) return;
  if (holding_packet_) {
    ogg_stream_packetin(&stream_, &held_packet_);
    // Frame data starts on a new page. After that, every page libogg has
    // completed goes out at once: memory stays flat and a reader gets the
    // video as it is made.
    if (holding_setup_header_) {
      flush_pages();
      holding_setup_header_ = false;
    } else {
      write_pages();
    }
  }
  hold_packet(packet);
}

void TOggTheoraEncoder::Finish() {
  if (holding_packet_) {
    held_packet_.e_o_s = 1;
    ogg_stream_packetin(&stream_, &held_packet_);
    holding_packet_ = false;
  }
  flush_pages();
  theora_clear(&state_);
  ogg_stream_clear(&stream_);
  delete[] work_buffer_;
  work_buffer_ = nullptr;
}

// Captures keep their rows bottom row first and libtheora takes them top
// row first: a picture that needs no padding is read from its last row up
// through negative strides; one that does is copied upright.
void TOggTheoraEncoder::point_descriptor_at(const KavrinFrame* frame) {
  const int w = stream_info.frameWidth;
  const int h = stream_info.frameHeight;
  const size_t luma = static_cast<size_t>(w) * h;
  auto* picture = const_cast<unsigned char*>(frame->picture);
  if (descriptor_.y_width == w && descriptor_.y_height == h) {
    const size_t chroma_last_row = static_cast<size_t>(h / 2 - 1) * (w / 2);
    descriptor_.y_stride = -w;
    descriptor_.uv_stride = -(w / 2);
    descriptor_.y = picture + luma - w;
    descriptor_.u = picture + luma + chroma_last_row;
    descriptor_.v = picture + luma + luma / 4 + chroma_last_row;
    return;
  }
  const size_t padded_luma = static_cast<size_t>(descriptor_.y_width) * descriptor_.y_height;
  const size_t padded_chroma = static_cast<size_t>(descriptor_.uv_width) * descriptor_.uv_height;
  descriptor_.y_stride = descriptor_.y_width;
  descriptor_.uv_stride = descriptor_.uv_width;
  descriptor_.y = work_buffer_;
  descriptor_.u = work_buffer_ + padded_luma;
  descriptor_.v = descriptor_.u + padded_chroma;
  copy_upright_extending_edges(picture, w, h, descriptor_.y, descriptor_.y_width, descriptor_.y_height);
  copy_upright_extending_edges(picture + luma, w / 2, h / 2, descriptor_.u, descriptor_.uv_width,
                               descriptor_.uv_height);
  copy_upright_extending_edges(picture + luma + luma / 4, w / 2, h / 2, descriptor_.v, descriptor_.uv_width,
                               descriptor_.uv_height);
}

void TOggTheoraEncoder::hold_packet(const ogg_packet& packet) {
  held_bytes_.assign(packet.packet, packet.packet + packet.bytes);
  held_packet_ = packet;
  held_packet_.packet = held_bytes_.data();
  holding_packet_ = true;
}

void TOggTheoraEncoder::write_page(const ogg_page& page) {
  write_all(output_fd, page.header, static_cast<size_t>(page.header_len));
  write_all(output_fd, page.body, static_cast<size_t>(page.body_len));
}

void TOggTheoraEncoder::write_pages() {
  ogg_page page;
  while (ogg_stream_pageout(&stream_, &page) > 0) write_page(page);
}

void TOggTheoraEncoder::flush_pages() {
  write_pages();
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) > 0) write_page(page);
}

}  // namespace ralvex
