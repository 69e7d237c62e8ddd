// Decodes TOggTheoraEncoder's output with libtheora's own decoder and checks
// the Ogg framing around it.
#include "theora_encoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sched.h>
#include <sys/mman.h>
#include <theora/theoradec.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "run_state.h"

namespace {

using encoder_test::make_picture;
using encoder_test::OnOneCpu;
using encoder_test::Picture;
using encoder_test::psnr;
using encoder_test::squared_error;

std::string encode(int w, int h, const std::vector<Picture>& pictures) {
  return encoder_test::encode<ralvex::TOggTheoraEncoder>(w, h, pictures);
}
std::string encode_frames(int w, int h, const std::vector<const KavrinFrame*>& frames, int rate = 25,
                          const std::function<void(size_t)>& after_frame = [](size_t) {}) {
  return encoder_test::encode_frames<ralvex::TOggTheoraEncoder>(w, h, frames, rate, after_frame);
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

// The stream read back with libtheora's own decoder: the headers, then one
// frame at a time.
struct DecodedStream {
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  bool ok = true;

  explicit DecodedStream(const std::vector<Packet>& packets) {
    th_info_init(&info);
    th_comment_init(&comment);
    for (size_t i = 0; i < 3 && ok; ++i) {
      ogg_packet op = view(packets, i);
      op.b_o_s = i == 0;
      ok = i < packets.size() && th_decode_headerin(&info, &comment, &setup, &op) > 0;
    }
    if (ok) decoder = th_decode_alloc(&info, setup);
    ok = ok && decoder;
  }
  ~DecodedStream() {
    th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
  }
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;

  static ogg_packet view(const std::vector<Packet>& packets, size_t i) {
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packets[i].bytes.data());
    op.bytes = static_cast<long>(packets[i].bytes.size());
    op.packetno = static_cast<ogg_int64_t>(i);
    return op;
  }

  // The luma of the picture region after frame packet i (an empty packet
  // shows the frame before again), top row first; empty on a decode error.
  std::vector<uint8_t> luma_after(const std::vector<Packet>& packets, size_t i) {
    ogg_packet op = view(packets, i);
    th_ycbcr_buffer out;
    if (th_decode_packetin(decoder, &op, nullptr) < 0 || th_decode_ycbcr_out(decoder, out) != 0) return {};
    std::vector<uint8_t> luma;
    for (ogg_uint32_t y = 0; y < info.pic_height; ++y) {
      const unsigned char* row = out[0].data + (info.pic_y + y) * out[0].stride + info.pic_x;
      luma.insert(luma.end(), row, row + info.pic_width);
    }
    return luma;
  }
};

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

  DecodedStream stream(packets);
  ASSERT_TRUE(stream.ok);
  const th_info& info = stream.info;
  const th_comment& comment = stream.comment;
  ASSERT_EQ(comment.comments, 2);
  EXPECT_STREQ(comment.user_comments[0], "ENCODER=ralvex");
  EXPECT_STREQ(comment.user_comments[1], "SOURCE=vennic");
  EXPECT_EQ(info.frame_width, static_cast<ogg_uint32_t>((w + 15) & ~15));
  EXPECT_EQ(info.frame_height, static_cast<ogg_uint32_t>((h + 15) & ~15));
  EXPECT_EQ(info.pic_width, static_cast<ogg_uint32_t>(w));
  EXPECT_EQ(info.pic_height, static_cast<ogg_uint32_t>(h));
  EXPECT_EQ(info.fps_numerator, 25u);
  EXPECT_EQ(info.fps_denominator, 1u);

  double error = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto luma = stream.luma_after(packets, 3 + i);
    ASSERT_FALSE(luma.empty()) << "frame " << i;
    error += squared_error(luma, frames[i], w, h);
  }
  EXPECT_GT(psnr(error / static_cast<double>(frames.size())), 38.0);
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

TEST(TheoraOutput, RepeatsAreDuplicatesButTheStreamEndsOnCodedPicturesAndKeyframesStartPages) {
  // Over two runs: the same record handed over again (a repeat for a later
  // tick), a copy of the picture before (a still screen), a run that starts
  // on a repeat, and a still ending: all in the last run, or reaching back
  // into the run before when the last run has a single frame.
  using ralvex::kCodedEnding;
  using ralvex::kRunLength;
  const int w = 48, h = 32;
  std::vector<Picture> pictures;
  for (int i = 0; i < 8; ++i) pictures.push_back(make_picture(w, h, i));
  const Picture still_copy = pictures[1];
  std::vector<KavrinFrame> records;
  for (const auto& p : pictures) records.push_back({0, p.bytes.data()});
  const KavrinFrame copy_record{0, still_copy.bytes.data()};
  for (const int last_run : {20, 1}) {
    std::vector<const KavrinFrame*> frames;
    std::vector<int> shown;  // which picture each output frame shows
    const auto hand = [&](const KavrinFrame* f, int picture, int times) {
      for (int i = 0; i < times; ++i) frames.push_back(f), shown.push_back(picture);
    };
    hand(&records[0], 0, 1);
    hand(&records[1], 1, 5);
    hand(&copy_record, 1, 3);
    for (int i = 2; i < 7; ++i) hand(&records[i], i, 11);  // the first run ends on repeats
    hand(&records[7], 7, last_run);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kRunLength + last_run));

    std::vector<PageInfo> pages;
    std::vector<Packet> packets;
    demux(encode_frames(w, h, frames), pages, packets);
    ASSERT_EQ(packets.size(), 3 + frames.size());
    DecodedStream stream(packets);
    ASSERT_TRUE(stream.ok);
    for (size_t i = 0; i < frames.size(); ++i) {
      const Packet& packet = packets[3 + i];
      const bool run_start = i % kRunLength == 0, ending = i + kCodedEnding >= frames.size();
      const bool repeat = i > 0 && shown[i] == shown[i - 1];
      EXPECT_EQ(packet.bytes.empty(), repeat && !run_start && !ending) << "frame " << i << " of " << frames.size();
      // A frame packet's second bit is 0 for a keyframe; a keyframe is
      // alone on its pages: the packet before ends on an earlier page, and
      // its last page ends with it.
      const bool keyframe = !packet.bytes.empty() && (packet.bytes[0] & 0x40) == 0;
      if (run_start || (ending && repeat) || i + 1 == frames.size()) {
        EXPECT_TRUE(keyframe) << "frame " << i << " of " << frames.size();
      }
      if (keyframe) {
        const size_t last_page = static_cast<size_t>(packet.page);
        EXPECT_LT(packets[3 + i - 1].page, packet.page) << "frame " << i << " of " << frames.size();
        EXPECT_EQ(pages[last_page].packets_ending, 1) << "frame " << i << " of " << frames.size();
        EXPECT_TRUE(last_page + 1 == pages.size() || !pages[last_page + 1].continued) << "frame " << i;
      }
      const auto luma = stream.luma_after(packets, 3 + i);
      ASSERT_FALSE(luma.empty()) << "frame " << i;
      EXPECT_GT(psnr(squared_error(luma, pictures[shown[i]], w, h)), 38.0) << "frame " << i;
    }
    // The granule position of each page counts the frames of the whole stream.
    for (size_t i = 3; i < packets.size(); ++i) {
      if (i + 1 < packets.size() && packets[i + 1].page == packets[i].page) continue;  // not the page's last
      EXPECT_EQ(th_granule_frame(stream.decoder, pages[packets[i].page].granule), static_cast<int64_t>(i - 3));
    }
  }
}

TEST(TheoraOutput, TheSameBytesOnOneCpuAndOnAll) {
  const int w = 64, h = 48;
  std::vector<Picture> pictures;
  for (int i = 0; i < ralvex::kRunLength * 3 + 5; ++i) pictures.push_back(make_picture(w, h, i));
  std::string on_one;
  {
    OnOneCpu pinned;
    on_one = encode(w, h, pictures);
  }
  const std::string on_all = encode(w, h, pictures);
  EXPECT_EQ(on_one.size(), on_all.size());
  EXPECT_TRUE(on_one == on_all);
  // Five workers and a budget too small for any picture beyond the few
  // that always fit: the same bytes again.
  const ralvex::RunTuning before = ralvex::run_tuning;
  ralvex::run_tuning = {5, 1};
  const std::string squeezed = encode(w, h, pictures);
  ralvex::run_tuning = before;
  EXPECT_TRUE(squeezed == on_all);
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(on_all, pages, packets);
  EXPECT_EQ(packets.size(), 3 + pictures.size());
}

TEST(TheoraOutput, PagesGoOutAsRunsAreEncodedAndWhatWaitsIsBounded) {
  // On one CPU one run is held at a time, so once a run has the frames
  // that close the one before (which may hold the stream's coded ending
  // until then), every run before it is in the output, bar one partial page.
  using ralvex::kCodedEnding;
  using ralvex::kRunLength;
  const int w = 160, h = 120;
  std::vector<Picture> pictures;
  unsigned seed = 1;
  for (int i = 0; i < kRunLength * 4; ++i) {
    Picture p = make_picture(w, h, i);
    for (size_t b = 0; b < p.bytes.size(); b += 7) p.bytes[b] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    pictures.push_back(std::move(p));
  }
  std::vector<KavrinFrame> records;
  for (const auto& p : pictures) records.push_back({0, p.bytes.data()});
  std::vector<const KavrinFrame*> frames;
  for (const auto& r : records) frames.push_back(&r);
  std::vector<off_t> written_after;
  std::string data;
  {
    OnOneCpu pinned;
    data = encode_frames(w, h, frames, 25,
                         [&](size_t) { written_after.push_back(lseek(ralvex::output_fd, 0, SEEK_CUR)); });
  }
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(data, pages, packets);
  ASSERT_EQ(packets.size(), 3 + frames.size());
  off_t runs_before = 0;  // the headers and every frame of the runs before
  for (size_t i = 0; i < 3; ++i) runs_before += static_cast<off_t>(packets[i].bytes.size());
  for (size_t i = kRunLength; i < frames.size(); ++i) {
    if (i % kRunLength == 0) {
      for (size_t f = i - kRunLength; f < i; ++f) runs_before += static_cast<off_t>(packets[3 + f].bytes.size());
    }
    if (i % kRunLength < kCodedEnding - 1) continue;
    EXPECT_GT(written_after[i], runs_before - 65536) << "after frame " << i;
  }
  EXPECT_GT(runs_before, 4 * 65536);
}

TEST(TheoraOutput, AMirroredPictureWouldNotMatch) {
  // Guards the orientation check above: the flipped source scores far lower.
  const int w = 64, h = 48;
  const Picture p = make_picture(w, h, 3);
  std::vector<PageInfo> pages;
  std::vector<Packet> packets;
  demux(encode(w, h, {p}), pages, packets);
  DecodedStream stream(packets);
  ASSERT_TRUE(stream.ok);
  const auto luma = stream.luma_after(packets, 3);
  ASSERT_FALSE(luma.empty());
  EXPECT_LT(squared_error(luma, p, w, h) * 20, squared_error(luma, p, w, h, false));
}

}  // namespace
