// Writing capture streams: the recording side of libkavrin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kavrin.h"

namespace kavrin {

struct StreamParameters {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t cursor_present = 0;
  int32_t fps_hint = 0;
  int32_t frame_scale = 1;
};

enum class FrameStorage { Compressed, Raw };

// Bytes of one picture of the given size, in the layout of KavrinFrame.
KAVRIN_API size_t picture_size(uint32_t width, uint32_t height);

// Writes a stream to a descriptor (a file or a pipe) that stays the
// caller's. Every failure throws: std::invalid_argument for parameters the
// format cannot hold, std::system_error for output errors.
class KAVRIN_API StreamWriter {
 public:
  StreamWriter(int fd, const StreamParameters& parameters,
               FrameStorage storage = FrameStorage::Compressed);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // picture holds picture_size(width, height) bytes.
  void write_frame(uint64_t timestamp, const uint8_t* picture);

  // Writes the end record. Without it a reader reports the stream truncated.
  void finish();

  uint64_t frames_written() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavrin
