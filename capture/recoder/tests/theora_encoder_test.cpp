// Decodes TOggTheoraEncoder's output with libtheora's own decoder and checks
// the Ogg framing around it.
#include "theora_encoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sys/mman.h>
#include <theora/theoradec.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory_output.h"
#include "run_state.h"

namespace {

struct Picture {
  std::vector<uint8_t> bytes;  // the capture layout
};

// A screen-like picture: a gradient desktop and a block that moves.
Picture make_picture(int w, int h, int n) {
  const size_t luma = static_cast<size_t>(w) * h;
  Picture p;
  p.bytes.assign(luma + luma / 4 + static_cast<size_t>(w / 2) * (h / 2), 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool block = x >= n * 3 % w && x < n * 3 % w + w / 4 + 1 && y < h / 3 + 1;
      p.bytes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(block ? 235 : 40 + (x + 2 * y) % 120);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      p.bytes[luma + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(100 + x % 40);
      p.bytes[luma + luma / 4 + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(150 - y % 30);
    }
  }
  return p;
}

std::string encode(int w, int h, const std::vector<Picture>& frames, int rate = 25,
                   const std::function<void()>& after_frame = [] {}) {
  ralvex::stream_info = KavrinStreamInfo{};
  ralvex::stream_info.frameWidth = w;
  ralvex::stream_info.frameHeight = h;
  ralvex::frame_rate = rate;
  ralvex::output_fd = encoder_test::open_memory_output();
  ralvex::TOggTheoraEncoder encoder;
  encoder.WriteHeader();
  for (const auto& f : frames) {
    const KavrinFrame frame{0, f.bytes.data()};
    encoder.WriteFrame(&frame);
    after_frame();
  }
  encoder.Finish();
  return encoder_test::read_back_and_close(ralvex::output_fd);
}

struct Packet {
  std::vector<unsigned char> bytes;
  int page;  // index of the page where the packet ends
  bool eos;
};

struct PageInfo {
  int64_t granule;
  bool bos, eos, continued;
  int packets_ending;
};

// Splits an Ogg stream into pages and packets with libogg.
void demux(const std::string& data, std::vector<PageInfo>& pages, std::vector<Packet>& packets) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
  std::memcpy(buffer, data.data(), data.size());
  ogg_sync_wrote(&sync, static_cast<long>(data.size()));
  ogg_stream_state stream;
  bool stream_ready = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!stream_ready) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      stream_ready = true;
    }
    const int index = static_cast<int>(pages.size());
    pages.push_back({ogg_page_granulepos(&page), ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0,
                     ogg_page_continued(&page) != 0, ogg_page_packets(&page)});
    ogg_stream_pagein(&stream, &page);
    ogg_packet op;
    while (ogg_stream_packetout(&stream, &op) == 1) {
      packets.push_back({std::vector<unsigned char>(op.packet, op.packet + op.bytes), index, op.e_o_s != 0});
    }
  }
  if (stream_ready) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
}

// The three header packets read back with libtheora's decoder.
struct DecodedHeaders {
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  bool ok = true;

  explicit DecodedHeaders(const std::vector<Packet>& packets) {
    th_info_init(&info);
    th_comment_init(&comment);
    for (int i = 0; i < 3 && ok; ++i) {
      ogg_packet op{};
      op.packet = const_cast<unsigned char*>(packets[i].bytes.data());
      op.bytes = static_cast<long>(packets[i].bytes.size());
      op.b_o_s = i == 0;
      ok = th_decode_headerin(&info, &comment, &setup, &op) > 0;
    }
  }
  ~DecodedHeaders() {
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
  }
  DecodedHeaders(const DecodedHeaders&) = delete;
  DecodedHeaders& operator=(const DecodedHeaders&) = delete;
};

double psnr(const std::vector<double>& squared_errors, size_t samples) {
  double sum = 0;
  for (double e : squared_errors) sum += e;
  const double mse = sum / static_cast<double>(samples);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Size {
  int w, h;
};

class TheoraOutput : public ::testing::TestWithParam<Size> {};

TEST_P(TheoraOutput, DecodesToTheInputWithSoundFraming) {
  const auto [w, h] = GetParam();
  std::vector<Picture> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(make_picture(w, h, i));
  const std::string data = encode(w, h, frames);
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(data, pages, packets);

  ASSERT_EQ(packets.size(), 3 + frames.size());
  // The identification header alone on the first page; frame data from a
  // new page on; the end mark on the last page only.
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages[0].bos);
  EXPECT_EQ(pages[0].packets_ending, 1);
  EXPECT_EQ(pages[0].granule, 0);
  EXPECT_EQ(packets[0].page, 0);
  EXPECT_GT(packets[1].page, 0);
  // The setup header ends its page and the first frame begins the next.
  ASSERT_GT(packets[3].page, packets[2].page);
  EXPECT_FALSE(pages[packets[2].page + 1].continued);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].eos, i + 1 == pages.size()) << "page " << i;
  EXPECT_TRUE(packets.back().eos);
  int64_t last_granule = -1;
  for (const auto& page : pages) {
    if (page.granule == -1) continue;  // no packet ends on this page
    if (last_granule > 0) {
      EXPECT_GT(page.granule, last_granule);  // frame pages strictly increase
    } else {
      EXPECT_GE(page.granule, last_granule);  // header pages stay at 0
    }
    last_granule = page.granule;
  }

  DecodedHeaders headers(packets);
  ASSERT_TRUE(headers.ok);
  const th_info& info = headers.info;
  const th_comment& comment = headers.comment;
  ASSERT_EQ(comment.comments, 2);
  EXPECT_STREQ(comment.user_comments[0], "ENCODER=ralvex");
  EXPECT_STREQ(comment.user_comments[1], "SOURCE=vennic");
  EXPECT_EQ(info.frame_width, static_cast<ogg_uint32_t>((w + 15) & ~15));
  EXPECT_EQ(info.frame_height, static_cast<ogg_uint32_t>((h + 15) & ~15));
  EXPECT_EQ(info.pic_width, static_cast<ogg_uint32_t>(w));
  EXPECT_EQ(info.pic_height, static_cast<ogg_uint32_t>(h));
  EXPECT_EQ(info.fps_numerator, 25u);
  EXPECT_EQ(info.fps_denominator, 1u);

  th_dec_ctx* decoder = th_decode_alloc(&info, headers.setup);
  ASSERT_NE(decoder, nullptr);
  std::vector<double> errors;
  size_t samples = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packets[3 + i].bytes.data());
    op.bytes = static_cast<long>(packets[3 + i].bytes.size());
    op.packetno = static_cast<ogg_int64_t>(3 + i);
    ASSERT_GE(th_decode_packetin(decoder, &op, nullptr), 0) << "frame " << i;
    th_ycbcr_buffer out;
    ASSERT_EQ(th_decode_ycbcr_out(decoder, out), 0);
    // Captures keep their rows bottom row first: the last is the top.
    double frame_error = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int got = out[0].data[(info.pic_y + y) * out[0].stride + info.pic_x + x];
        const int want = frames[i].bytes[static_cast<size_t>(h - 1 - y) * w + x];
        frame_error += (got - want) * (got - want);
      }
    }
    errors.push_back(frame_error);
    samples += static_cast<size_t>(w) * h;
  }
  EXPECT_GT(psnr(errors, samples), 38.0);
  th_decode_free(decoder);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TheoraOutput,
                         ::testing::Values(Size{320, 240}, Size{1280, 720}, Size{100, 75}, Size{33, 17},
                                           Size{1, 1}, Size{17, 1}, Size{48, 33}));

TEST(TheoraOutput, ARunWithNoFrameIsACompleteStreamOfHeaders) {
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(encode(64, 48, {}), pages, packets);
  EXPECT_EQ(packets.size(), 3u);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[1].eos);
  EXPECT_TRUE(packets[2].eos);
}

TEST(TheoraOutput, PagesGoOutAsSoonAsLiboggCompletesThem) {
  // Noise makes packets of several pages each; what libogg holds back must
  // stay under one page, however long the stream.
  const int w = 320, h = 240;
  std::vector<Picture> frames;
  unsigned seed = 1;
  for (int i = 0; i < 8; ++i) {
    Picture p = make_picture(w, h, i);
    for (auto& b : p.bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    frames.push_back(p);
  }
  std::vector<off_t> written_after;
  const std::string data = encode(w, h, frames, 25, [&] { written_after.push_back(lseek(ralvex::output_fd, 0, SEEK_CUR)); });
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(data, pages, packets);
  ASSERT_EQ(packets.size(), 3 + frames.size());
  off_t handed_over = 0;  // the headers and every frame before the one held back
  for (size_t i = 0; i < 3; ++i) handed_over += static_cast<off_t>(packets[i].bytes.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) handed_over += static_cast<off_t>(packets[2 + i].bytes.size());
    EXPECT_GT(packets[3 + i].bytes.size(), 65536u);
    EXPECT_LT(handed_over - written_after[i], 65536) << "after frame " << i;
  }
}

TEST(TheoraOutput, AMirroredPictureWouldNotMatch) {
  // Guards the orientation check above: the flipped source scores far lower.
  const int w = 64, h = 48;
  const Picture p = make_picture(w, h, 3);
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(encode(w, h, {p}), pages, packets);
  DecodedHeaders headers(packets);
  ASSERT_TRUE(headers.ok);
  const th_info& info = headers.info;
  th_dec_ctx* decoder = th_decode_alloc(&info, headers.setup);
  ogg_packet op{};
  op.packet = packets[3].bytes.data();
  op.bytes = static_cast<long>(packets[3].bytes.size());
  op.packetno = 3;
  ASSERT_GE(th_decode_packetin(decoder, &op, nullptr), 0);
  th_ycbcr_buffer out;
  ASSERT_EQ(th_decode_ycbcr_out(decoder, out), 0);
  double upright = 0, flipped = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int got = out[0].data[(info.pic_y + y) * out[0].stride + info.pic_x + x];
      const int same = p.bytes[static_cast<size_t>(h - 1 - y) * w + x];
      const int mirrored = p.bytes[static_cast<size_t>(y) * w + x];
      upright += (got - same) * (got - same);
      flipped += (got - mirrored) * (got - mirrored);
    }
  }
  EXPECT_LT(upright * 20, flipped);
  th_decode_free(decoder);
}

}  // namespace
