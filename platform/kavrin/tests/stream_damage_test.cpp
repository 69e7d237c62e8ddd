// A damaged, truncated or foreign stream gives an error code: never a
// garbage picture, a hang or a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "capture_fixture.h"

using namespace kavrin_test;

namespace {

constexpr uint32_t kW = 9, kH = 5;

// Decodes a stream and checks every frame it hands out against the
// original; returns the result that stopped it.
int decode_checked(const std::string& bytes, const std::vector<TestFrame>& originals,
                   size_t* decoded_count = nullptr) {
  OpenedCapture capture;
  open_capture(bytes, capture);
  if (capture.result != KAVRIN_OK) return capture.result;
  std::vector<TestFrame> decoded;
  const int r = decode_all(capture.stream, decoded, kavrin::picture_size(kW, kH));
  if (decoded_count) *decoded_count = decoded.size();
  EXPECT_LE(decoded.size(), originals.size());
  for (size_t i = 0; i < decoded.size() && i < originals.size(); ++i) {
    EXPECT_EQ(decoded[i].timestamp, originals[i].timestamp);
    EXPECT_EQ(decoded[i].picture, originals[i].picture);
  }
  if (r != KAVRIN_END_OF_STREAM && r != KAVRIN_OK) {
    // Errors are final.
    KavrinFrame* frame = nullptr;
    EXPECT_EQ(KavrinStreamDecodeFrame(capture.stream, &frame, 1), r);
    EXPECT_EQ(frame, nullptr);
  }
  return r;
}

class Damage : public ::testing::TestWithParam<kavrin::FrameStorage> {
 protected:
  std::vector<TestFrame> frames = make_frames(kW, kH, 3);
  std::string bytes = write_capture({kW, kH, 1, 25, 1}, frames, GetParam());
};

TEST_P(Damage, EveryTruncationIsReported) {
  for (size_t length = 0; length < bytes.size(); ++length) {
    const int r = decode_checked(bytes.substr(0, length), frames);
    if (length < 8) {
      EXPECT_EQ(r, KAVRIN_ERROR_NOT_A_CAPTURE) << "length " << length;
    } else {
      EXPECT_EQ(r, KAVRIN_ERROR_TRUNCATED) << "length " << length;
    }
  }
  EXPECT_EQ(decode_checked(bytes, frames), KAVRIN_END_OF_STREAM);
}

TEST_P(Damage, EveryFlippedBitIsCaught) {
  // Every byte of a raw stream is covered by a check. A compressed payload
  // has a few bits that zstd ignores; a flip there must still give back the
  // original pictures, which decode_checked compares.
  const bool every_bit_matters = GetParam() == kavrin::FrameStorage::Raw;
  int undetected = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (const unsigned char bit : {0x01, 0x80}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ bit);
      size_t count = 0;
      const int r = decode_checked(damaged, frames, &count);
      if (r == KAVRIN_END_OF_STREAM) {
        ++undetected;
        EXPECT_FALSE(every_bit_matters) << "byte " << i << " bit " << int(bit);
        EXPECT_EQ(count, frames.size()) << "byte " << i << " bit " << int(bit);
      }
    }
  }
  EXPECT_LT(undetected, 8);
}

TEST_P(Damage, AMissingEndRecordMeansTruncated) {
  const std::string unfinished = write_capture({kW, kH}, frames, GetParam(), false);
  EXPECT_EQ(decode_checked(unfinished, frames), KAVRIN_ERROR_TRUNCATED);
}

TEST_P(Damage, ADroppedFrameIsCaughtByTheFrameCount) {
  // Splice out the second frame's record: the rest still parses, but the
  // end record counts three frames.
  const std::string one = write_capture({kW, kH}, {frames[0]}, GetParam(), false);
  const std::string two = write_capture({kW, kH}, {frames[0], frames[1]}, GetParam(), false);
  const std::string spliced = one + bytes.substr(two.size());
  OpenedCapture capture;
  open_capture(spliced, capture);
  std::vector<TestFrame> decoded;
  EXPECT_EQ(decode_all(capture.stream, decoded, kavrin::picture_size(kW, kH)), KAVRIN_ERROR_CORRUPT_FRAME);
  // A raw frame stands on its own and comes out whole; a delta frame cannot
  // be rebuilt on the wrong reference and is refused.
  const size_t expected = GetParam() == kavrin::FrameStorage::Raw ? 2 : 1;
  ASSERT_EQ(decoded.size(), expected);
  EXPECT_EQ(decoded.back().picture, frames[expected == 2 ? 2 : 0].picture);
}

INSTANTIATE_TEST_SUITE_P(BothStorages, Damage,
                         ::testing::Values(kavrin::FrameStorage::Compressed, kavrin::FrameStorage::Raw));

TEST(Refusal, ForeignInputIsNotACapture) {
  const std::vector<TestFrame> none;
  EXPECT_EQ(decode_checked("", none), KAVRIN_ERROR_NOT_A_CAPTURE);
  EXPECT_EQ(decode_checked("YUV4MPEG2 W4 H2 F25:1 Ip\nFRAME\n012345678901", none),
            KAVRIN_ERROR_NOT_A_CAPTURE);
  EXPECT_EQ(decode_checked(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'), none),
            KAVRIN_ERROR_NOT_A_CAPTURE);
}

TEST(Refusal, AnotherVersionIsNamedAsSuch) {
  std::string bytes = write_capture({kW, kH}, {});
  bytes[8] = 2;
  EXPECT_EQ(decode_checked(bytes, {}), KAVRIN_ERROR_UNSUPPORTED_VERSION);
}

TEST(Refusal, OnlyTheKnownModeAndFormatAreAccepted) {
  const std::string bytes = write_capture({kW, kH}, make_frames(kW, kH, 1));
  const int fd = memory_file(bytes);
  KavrinStream* stream = reinterpret_cast<KavrinStream*>(1);
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  EXPECT_EQ(KavrinStreamCreateFd(0, &info, fd, &stream), KAVRIN_ERROR_UNSUPPORTED_MODE);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(KavrinStreamCreateFd(4355, &info, fd, &stream), KAVRIN_ERROR_UNSUPPORTED_MODE);
  info.format = 4625;
  EXPECT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fd, &stream), KAVRIN_ERROR_UNSUPPORTED_FORMAT);
  info.format = KAVRIN_FORMAT_YUV420;
  EXPECT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, nullptr, fd, &stream), KAVRIN_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, -1, &stream), KAVRIN_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fd, nullptr), KAVRIN_ERROR_INVALID_ARGUMENT);
  // None of the refusals read anything: the stream still opens.
  ASSERT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fd, &stream), KAVRIN_OK);
  KavrinFrame* frame = nullptr;
  EXPECT_EQ(KavrinStreamDecodeFrame(stream, &frame, 0), KAVRIN_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(KavrinStreamDecodeFrame(nullptr, &frame, 1), KAVRIN_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(KavrinStreamDecodeFrame(stream, &frame, 1), KAVRIN_OK);
  KavrinStreamDestroy(stream);
  close(fd);
}

TEST(Refusal, ReadErrorsAreReported) {
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read(2) fails on it
  ASSERT_GE(fd, 0);
  EXPECT_EQ(KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, fd, &stream), KAVRIN_ERROR_READ);
  close(fd);
}

// Whether thread tid sleeps in poll(2), as the reader does on an empty
// non-blocking input.
bool waits_in_poll(pid_t tid) {
  std::ifstream syscall_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  syscall_file >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

TEST(NonBlockingInput, AnEmptyPipeIsWaitedFor) {
  const std::vector<TestFrame> frames = make_frames(kW, kH, 3);
  const std::string bytes = write_capture({kW, kH, 1, 25, 1}, frames, kavrin::FrameStorage::Raw);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
  const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> reader_done{false};
  // Each piece goes in only once the reader has found the pipe empty.
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size(); at += bytes.size() / 3 + 1) {
      while (!reader_done && !waits_in_poll(reader)) std::this_thread::yield();
      if (reader_done) break;
      const std::string piece = bytes.substr(at, bytes.size() / 3 + 1);
      EXPECT_EQ(write(pipe_fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    close(pipe_fds[1]);
  });
  KavrinStreamInfo info{};
  info.format = KAVRIN_FORMAT_YUV420;
  KavrinStream* stream = nullptr;
  int r = KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &info, pipe_fds[0], &stream);
  std::vector<TestFrame> decoded;
  if (r == KAVRIN_OK) r = decode_all(stream, decoded, kavrin::picture_size(kW, kH));
  reader_done = true;
  writer.join();
  KavrinStreamDestroy(stream);
  close(pipe_fds[0]);
  EXPECT_EQ(r, KAVRIN_END_OF_STREAM);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(decoded[i].picture, frames[i].picture);
}

}  // namespace
