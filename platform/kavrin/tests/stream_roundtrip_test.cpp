/*
 * Writes captures with StreamWriter and reads them back through the C interface, checking that
 * header fields and every frame's timestamp and picture survive. The round trip runs over many
 * sizes, each with one or both storage modes. Further tests pin the planar picture sizes and show
 * that a decoded frame stays valid through the next decode. They also cover streaming from a pipe,
 * opening by path, the compression gain on screen-like frames with odd timestamps, an empty
 * capture, and the writer's refusal of bad sizes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "capture_fixture.h"

using namespace kavrin_test;

namespace {

// One parameter set: picture dimensions and the storage mode to write with.
struct Case {
  uint32_t w, h;
  kavrin::FrameStorage storage;
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, FramesAndInfoComeBackAsWritten) {
  const Case c = GetParam();
  // Cursor flag 1, fps hint 30 and scale 2 are distinct non-zero values, so a dropped or swapped
  // header field shows up as a mismatch.
  const kavrin::StreamParameters params{c.w, c.h, 1, 30, 2};
  const auto frames = make_frames(c.w, c.h, 5);
  OpenedCapture capture;
  open_capture(write_capture(params, frames, c.storage), capture);
  ASSERT_EQ(capture.result, KAVRIN_OK);
  // open_capture sets only format on a zeroed info, so mode must still read zero.
  EXPECT_EQ(capture.info.mode, 0);  // the caller's fields stay as set
  EXPECT_EQ(capture.info.format, KAVRIN_FORMAT_YUV420);
  EXPECT_EQ(capture.info.frameWidth, static_cast<int32_t>(c.w));
  EXPECT_EQ(capture.info.frameHeight, static_cast<int32_t>(c.h));
  EXPECT_EQ(capture.info.cursorPresent, 1);
  EXPECT_EQ(capture.info.fpsHint, 30);
  EXPECT_EQ(capture.info.frameScale, 2);

  std::vector<TestFrame> decoded;
  EXPECT_EQ(decode_all(capture.stream, decoded, kavrin::picture_size(c.w, c.h)), KAVRIN_END_OF_STREAM);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(decoded[i].timestamp, frames[i].timestamp) << "frame " << i;
    EXPECT_EQ(decoded[i].picture, frames[i].picture) << "frame " << i;
  }
  // The end stays the end, with no frame.
  KavrinFrame* frame = reinterpret_cast<KavrinFrame*>(&capture);
  EXPECT_EQ(KavrinStreamDecodeFrame(capture.stream, &frame, 1), KAVRIN_END_OF_STREAM);
  EXPECT_EQ(frame, nullptr);
}

// The sizes include 1x1, odd widths or heights where the chroma planes round down (5x4, 33x17,
// 3x1, 1x7), and 640x480 for large payloads.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    ::testing::Values(Case{1, 1, kavrin::FrameStorage::Compressed}, Case{1, 1, kavrin::FrameStorage::Raw},
                      Case{5, 4, kavrin::FrameStorage::Compressed}, Case{5, 4, kavrin::FrameStorage::Raw},
                      Case{33, 17, kavrin::FrameStorage::Compressed}, Case{3, 1, kavrin::FrameStorage::Raw},
                      Case{1, 7, kavrin::FrameStorage::Compressed},
                      Case{640, 480, kavrin::FrameStorage::Compressed},
                      Case{640, 480, kavrin::FrameStorage::Raw}));

TEST(PictureLayout, ChromaPlanesSitWhereTheInterfaceSays) {
  // Y w*h, U at w*h, V at w*h + (w*h)/4, each (w/2)*(h/2).
  EXPECT_EQ(kavrin::picture_size(4, 2), 8u + 2u + 2u);
  EXPECT_EQ(kavrin::picture_size(5, 4), 20u + 5u + 4u);  // V at 25, byte 24 is padding
  // For 1x1 each chroma plane is 0 by 0, V starts at 1 + 1/4 = 1, and the total is just the one Y
  // byte.
  EXPECT_EQ(kavrin::picture_size(1, 1), 1u);
  // For 33x17, Y is 561 bytes and U at 561 is 16*8 = 128 bytes. V starts at 561 + 561/4 = 701,
  // leaving 12 padding bytes after U, and the total is 701 + 128 = 829.
  EXPECT_EQ(kavrin::picture_size(33, 17), 561u + 140u + 128u);
}

// A returned frame must stay intact after the following decode: the first is read after the second
// decode, the second after the third, and the third after the end.
TEST(FrameLifetime, AFrameStaysIntactThroughTheNextDecode) {
  const auto frames = make_frames(33, 17, 3);
  OpenedCapture capture;
  open_capture(write_capture({33, 17}, frames), capture);
  ASSERT_EQ(capture.result, KAVRIN_OK);
  const size_t n = kavrin::picture_size(33, 17);
  KavrinFrame* first = nullptr;
  KavrinFrame* second = nullptr;
  KavrinFrame* third = nullptr;
  ASSERT_EQ(KavrinStreamDecodeFrame(capture.stream, &first, 1), KAVRIN_OK);
  ASSERT_EQ(KavrinStreamDecodeFrame(capture.stream, &second, 1), KAVRIN_OK);
  // Distinct picture pointers show that consecutive frames do not share one output buffer.
  EXPECT_NE(first->picture, second->picture);
  EXPECT_EQ(first->timestamp, frames[0].timestamp);
  EXPECT_EQ(std::vector<uint8_t>(first->picture, first->picture + n), frames[0].picture);
  ASSERT_EQ(KavrinStreamDecodeFrame(capture.stream, &third, 1), KAVRIN_OK);
  EXPECT_EQ(std::vector<uint8_t>(second->picture, second->picture + n), frames[1].picture);
  KavrinFrame* end = nullptr;
  ASSERT_EQ(KavrinStreamDecodeFrame(capture.stream, &end, 1), KAVRIN_END_OF_STREAM);
  EXPECT_EQ(third->timestamp, frames[2].timestamp);
  EXPECT_EQ(std::vector<uint8_t>(third->picture, third->picture + n), frames[2].picture);
}

TEST(PipeInput, StreamsFromANonSeekableDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Each 320x240 picture is 76800 + 19200 + 19200 = 115200 bytes. The writer blocks on the full
  // pipe, so it runs in its own thread while this thread decodes.
  const auto frames = make_frames(320, 240, 12);  // far more than a pipe holds
  std::thread producer([&] {
    kavrin::StreamWriter writer(fds[1], {320, 240}, kavrin::FrameStorage::Raw);
    for (const auto& f : frames) writer.write_frame(f.timestamp, f.picture.data());
    writer.finish();
    close(fds[1]);
  });
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  ASSERT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fds[0], &stream), KAVRIN_OK);
  std::vector<TestFrame> decoded;
  EXPECT_EQ(decode_all(stream, decoded, kavrin::picture_size(320, 240)), KAVRIN_END_OF_STREAM);
  KavrinStreamDestroy(stream);
  producer.join();
  close(fds[0]);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(decoded[i].picture, frames[i].picture);
}

TEST(FileName, OpensByPathAndReportsAMissingFile) {
  // mkstemp makes a unique file, and the same path is reused after unlink to check that a missing
  // file gives KAVRIN_ERROR_OPEN with a null stream.
  char path[] = "/tmp/kavrin-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string bytes = write_capture({8, 6, 0, 0, 1}, make_frames(8, 6, 2));
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  KavrinStreamInfo info{};
  // Set beforehand to show that the create call leaves the caller's mode field as it was.
  info.mode = KAVRIN_MODE_DECODE;
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  ASSERT_EQ(KavrinStreamCreateFileName(KAVRIN_MODE_DECODE, &info, path, &stream), KAVRIN_OK);
  EXPECT_EQ(info.frameWidth, 8);
  EXPECT_EQ(info.mode, KAVRIN_MODE_DECODE);
  std::vector<TestFrame> decoded;
  EXPECT_EQ(decode_all(stream, decoded, kavrin::picture_size(8, 6)), KAVRIN_END_OF_STREAM);
  EXPECT_EQ(decoded.size(), 2u);
  KavrinStreamDestroy(stream);
  unlink(path);
  EXPECT_EQ(KavrinStreamCreateFileName(KAVRIN_MODE_DECODE, &info, path, &stream), KAVRIN_ERROR_OPEN);
  EXPECT_EQ(stream, nullptr);
}

TEST(Storage, ScreenLikeFramesCompressWellAndTimesAreKeptAsGiven) {
  auto frames = make_frames(640, 480, 10);
  // A recorder's clock may repeat or step back; the stream keeps that.
  frames[3].timestamp = frames[2].timestamp;
  frames[6].timestamp = 5;
  const std::string compressed = write_capture({640, 480}, frames);
  const std::string raw = write_capture({640, 480}, frames, kavrin::FrameStorage::Raw);
  // make_picture changes only every 29th byte between frames, so the XOR deltas are mostly zeros
  // and the compressed stream is more than ten times smaller.
  EXPECT_LT(compressed.size() * 10, raw.size());
  OpenedCapture capture;
  open_capture(compressed, capture);
  std::vector<TestFrame> decoded;
  EXPECT_EQ(decode_all(capture.stream, decoded, kavrin::picture_size(640, 480)), KAVRIN_END_OF_STREAM);
  ASSERT_EQ(decoded.size(), frames.size());
  EXPECT_EQ(decoded[3].timestamp, decoded[2].timestamp);
  EXPECT_EQ(decoded[6].timestamp, 5u);
}

// An empty capture is a header followed directly by an end record counting zero frames.
TEST(Storage, AnEmptyCaptureEndsAtOnce) {
  OpenedCapture capture;
  open_capture(write_capture({16, 16}, {}), capture);
  ASSERT_EQ(capture.result, KAVRIN_OK);
  KavrinFrame* frame = nullptr;
  EXPECT_EQ(KavrinStreamDecodeFrame(capture.stream, &frame, 1), KAVRIN_END_OF_STREAM);
}

TEST(Writer, RefusesSizesTheFormatCannotHold) {
  const int fd = memfd_create("capture", MFD_CLOEXEC);
  // These throw in the size check before anything is written, so the descriptor stays unused.
  EXPECT_THROW(kavrin::StreamWriter(fd, {0, 10}), std::invalid_argument);
  EXPECT_THROW(kavrin::StreamWriter(fd, {10, 0}), std::invalid_argument);
  EXPECT_THROW(kavrin::StreamWriter(fd, {65536, 1}), std::invalid_argument);
  EXPECT_THROW(kavrin::StreamWriter(fd, {32768, 32768}), std::invalid_argument);
  close(fd);
  // 8x8 passes the size check, so the throw comes from writing the header to the closed
  // descriptor.
  EXPECT_THROW(kavrin::StreamWriter(fd, {8, 8}), std::system_error);  // closed descriptor
}

}  // namespace
