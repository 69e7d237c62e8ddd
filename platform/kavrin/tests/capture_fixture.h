// Captures written and read back in memory, for the library's tests.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kavrin.h"
#include "kavrin/stream_writer.hpp"

namespace kavrin_test {

// A picture that differs from frame to frame in a small region only, as a
// screen does, so the delta path has real work.
inline std::vector<uint8_t> make_picture(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> p(kavrin::picture_size(w, h));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + (i / 97));
  for (size_t i = seed % 13; i < p.size(); i += 29) p[i] = static_cast<uint8_t>(seed * 31 + i);
  return p;
}

inline int memory_file(const std::string& bytes) {
  const int fd = memfd_create("capture", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

inline std::string read_all(int fd) {
  std::string bytes;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

struct TestFrame {
  uint64_t timestamp;
  std::vector<uint8_t> picture;
};

inline std::vector<TestFrame> make_frames(uint32_t w, uint32_t h, int count) {
  std::vector<TestFrame> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back({static_cast<uint64_t>(i) * 40000 + 7, make_picture(w, h, static_cast<uint32_t>(i))});
  }
  return frames;
}

inline std::string write_capture(const kavrin::StreamParameters& params,
                                 const std::vector<TestFrame>& frames,
                                 kavrin::FrameStorage storage = kavrin::FrameStorage::Compressed,
                                 bool finish = true) {
  const int fd = memfd_create("capture", MFD_CLOEXEC);
  {
    kavrin::StreamWriter writer(fd, params, storage);
    for (const auto& f : frames) writer.write_frame(f.timestamp, f.picture.data());
    if (finish) writer.finish();
  }
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

// Opens a capture held in memory; the stream owns nothing, so the caller
// keeps fd open until the stream is destroyed.
struct OpenedCapture {
  int fd = -1;
  int result = -1;
  KavrinStreamInfo info{};
  KavrinStream* stream = nullptr;
  ~OpenedCapture() {
    KavrinStreamDestroy(stream);
    if (fd >= 0) close(fd);
  }
};

inline void open_capture(const std::string& bytes, OpenedCapture& c) {
  c.fd = memory_file(bytes);
  c.info.format = KAVRIN_FORMAT_YUV420;
  c.result = KavrinStreamCreateFd(KAVRIN_MODE_DECODE, &c.info, c.fd, &c.stream);
}

// Decodes until the stream stops; returns the final result (257 at the end).
inline int decode_all(KavrinStream* stream, std::vector<TestFrame>& out, size_t picture_bytes) {
  for (;;) {
    KavrinFrame* frame = nullptr;
    const int r = KavrinStreamDecodeFrame(stream, &frame, 1);
    if (r != KAVRIN_OK) return r;
    out.push_back({frame->timestamp, std::vector<uint8_t>(frame->picture, frame->picture + picture_bytes)});
  }
}

}  // namespace kavrin_test
