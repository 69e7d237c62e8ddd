// Reads TWebmVp9Encoder's output back with libavformat's demuxer and
// libvpx's decoder, as players do, and checks the WebM layout around it.
#include "vp9_encoder.h"

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "encoder_fixture.h"

namespace {

using encoder_test::make_picture;
using encoder_test::OnOneCpu;
using encoder_test::Picture;
using encoder_test::psnr;
using encoder_test::squared_error;

std::string encode_frames(int w, int h, const std::vector<const KavrinFrame*>& frames, int rate = 25) {
  return encoder_test::encode_frames<ralvex::TWebmVp9Encoder>(w, h, frames, rate);
}

struct Frame {
  std::vector<unsigned char> bytes;
  int64_t pts_ms;
  bool keyframe;
};

struct Demuxed {
  std::vector<Frame> frames;
  int64_t duration_ms = -1;
  std::string source_tag;
};

// The video through libavformat, from a file of its own.
Demuxed demux(const std::string& data) {
  Demuxed out;
  const int fd = encoder_test::open_memory_output();
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  AVFormatContext* context = nullptr;
  EXPECT_EQ(avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
  if (!context) return out;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    out.duration_ms = context->duration == AV_NOPTS_VALUE ? -1 : context->duration / 1000;
    if (const AVDictionaryEntry* tag = av_dict_get(context->metadata, "SOURCE", nullptr, 0)) out.source_tag = tag->value;
    AVPacket* packet = av_packet_alloc();
    const AVRational ms{1, 1000};
    while (av_read_frame(context, packet) >= 0) {
      const AVRational base = context->streams[packet->stream_index]->time_base;
      out.frames.push_back({{packet->data, packet->data + packet->size}, av_rescale_q(packet->pts, base, ms),
                            (packet->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  close(fd);
  return out;
}

// The top-level elements of the segment: their EBML identifiers in order.
std::vector<uint32_t> segment_children(const std::string& data) {
  size_t at = 0;
  const auto number = [&](bool keep_marker) {
    const auto first = static_cast<unsigned char>(data[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    uint64_t value = keep_marker ? first : first & (0xff >> length);
    for (int i = 1; i < length; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    at += length;
    return value;
  };
  std::vector<uint32_t> ids;
  number(true);
  at += number(false);  // the EBML header
  number(true);
  number(false);  // the segment, as written to a file: its size is known
  while (at < data.size()) {
    ids.push_back(static_cast<uint32_t>(number(true)));
    at += number(false);
  }
  return ids;
}

class Vp9Decoder {
 public:
  Vp9Decoder() { ok_ = vpx_codec_dec_init(&context_, vpx_codec_vp9_dx(), nullptr, 0) == VPX_CODEC_OK; }
  ~Vp9Decoder() {
    if (ok_) vpx_codec_destroy(&context_);
  }
  Vp9Decoder(const Vp9Decoder&) = delete;
  Vp9Decoder& operator=(const Vp9Decoder&) = delete;

  // The luma of the frame shown after this one, top row first; empty when
  // it does not decode or shows nothing.
  std::vector<uint8_t> luma_after(const Frame& frame) {
    std::vector<uint8_t> luma;
    if (!ok_ || vpx_codec_decode(&context_, frame.bytes.data(), static_cast<unsigned>(frame.bytes.size()), nullptr,
                                 0) != VPX_CODEC_OK) {
      return luma;
    }
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&context_, &iterator);
    if (!image) return luma;
    for (unsigned y = 0; y < image->d_h; ++y) {
      const unsigned char* row = image->planes[VPX_PLANE_Y] + static_cast<size_t>(y) * image->stride[VPX_PLANE_Y];
      luma.insert(luma.end(), row, row + image->d_w);
    }
    return luma;
  }

 private:
  vpx_codec_ctx_t context_{};
  bool ok_ = false;
};

TEST(Vp9Output, TheSameBytesOnAnyCpuCountAndEachFrameDecodesToItsPicture) {
  // Three runs: the same record handed over again and a copy of the picture
  // before (repeats), a run that ends on repeats, a still run, and a run
  // that begins still and changes, then ends still.
  using ralvex::kCodedEnding;
  using ralvex::kRunLength;
  const int w = 64, h = 48;
  std::vector<Picture> pictures;
  for (int i = 0; i < 8; ++i) pictures.push_back(make_picture(w, h, i));
  const Picture still_copy = pictures[1];
  std::vector<KavrinFrame> records;
  for (const auto& p : pictures) records.push_back({0, p.bytes.data()});
  const KavrinFrame copy_record{0, still_copy.bytes.data()};
  std::vector<const KavrinFrame*> frames;
  std::vector<int> shown;  // which picture each output frame shows
  const auto hand = [&](const KavrinFrame* f, int picture, int times) {
    for (int i = 0; i < times; ++i) frames.push_back(f), shown.push_back(picture);
  };
  hand(&records[0], 0, 1);
  hand(&records[1], 1, 5);
  hand(&copy_record, 1, 3);
  for (int i = 2; i < 7; ++i) hand(&records[i], i, 11);
  hand(&records[6], 6, kRunLength + 10);
  hand(&records[7], 7, 20);

  std::string on_one;
  {
    OnOneCpu pinned;
    on_one = encode_frames(w, h, frames);
  }
  const std::string on_all = encode_frames(w, h, frames);
  EXPECT_TRUE(on_one == on_all);
  const ralvex::RunTuning before = ralvex::run_tuning;
  ralvex::run_tuning = {5, 1};
  const std::string squeezed = encode_frames(w, h, frames);
  ralvex::run_tuning = before;
  EXPECT_TRUE(squeezed == on_all);

  const Demuxed video = demux(on_all);
  ASSERT_EQ(video.frames.size(), frames.size());
  EXPECT_EQ(video.duration_ms, static_cast<int64_t>(frames.size()) * 40);
  EXPECT_EQ(video.source_tag, "vennic");
  EXPECT_NE(on_all.find(std::string("\x57\x41\x86ralvex", 9)), std::string::npos) << "the writing application";
  // A cluster for each run, then the Cues, written at the end.
  const std::vector<uint32_t> children = segment_children(on_all);
  constexpr uint32_t kCluster = 0x1f43b675, kCues = 0x1c53bb6b;
  EXPECT_EQ(std::count(children.begin(), children.end(), kCluster), 3);
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(children.back(), kCues);

  Vp9Decoder decoder;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = video.frames[i];
    const bool run_start = i % kRunLength == 0, ending = i + kCodedEnding >= frames.size();
    const bool repeat = i > 0 && shown[i] == shown[i - 1];
    EXPECT_EQ(frame.pts_ms, static_cast<int64_t>(i) * 40);
    EXPECT_EQ(frame.keyframe, run_start) << "frame " << i;
    // A repeat costs a one-byte frame, but the last few are coded.
    EXPECT_EQ(frame.bytes.size() == 1, repeat && !run_start && !ending) << "frame " << i;
    const auto luma = decoder.luma_after(frame);
    ASSERT_EQ(luma.size(), static_cast<size_t>(w * h)) << "frame " << i;
    EXPECT_GT(psnr(squared_error(luma, pictures[shown[i]], w, h)), 38.0) << "frame " << i;
  }
}

TEST(Vp9Output, AtOneFrameASecondARunSpansClustersOfItsOwn) {
  // A block's time within its cluster is 16 bits of milliseconds: the
  // first run takes two clusters, only the first begun by a keyframe.
  const int w = 32, h = 16;
  std::vector<Picture> pictures;
  for (int i = 0; i < 70; ++i) pictures.push_back(make_picture(w, h, i));
  std::vector<KavrinFrame> records;
  for (const auto& p : pictures) records.push_back({0, p.bytes.data()});
  std::vector<const KavrinFrame*> frames;
  for (const auto& r : records) frames.push_back(&r);
  const std::string data = encode_frames(w, h, frames, 1);
  const Demuxed video = demux(data);
  ASSERT_EQ(video.frames.size(), frames.size());
  const std::vector<uint32_t> children = segment_children(data);
  EXPECT_EQ(std::count(children.begin(), children.end(), 0x1f43b675u), 3);
  Vp9Decoder decoder;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(video.frames[i].pts_ms, static_cast<int64_t>(i) * 1000);
    EXPECT_EQ(video.frames[i].keyframe, i % ralvex::kRunLength == 0) << "frame " << i;
    const auto luma = decoder.luma_after(video.frames[i]);
    ASSERT_EQ(luma.size(), static_cast<size_t>(w * h)) << "frame " << i;
    EXPECT_GT(psnr(squared_error(luma, pictures[i], w, h)), 38.0) << "frame " << i;
  }
}

}  // namespace
