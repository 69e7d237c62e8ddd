// Buffered reading from a descriptor that may be a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kavrin {

enum class ReadResult {
  Complete,  // every byte asked for was read
  EndAtStart,  // the input ended before the first byte
  Truncated,   // the input ended part of the way through
  Error,       // read(2) failed
};

class FdReader {
 public:
  explicit FdReader(int fd);
  // False when the buffer could not be allocated: nothing may be read then.
  bool has_buffer() const { return buffer_ != nullptr; }

  // Fills dst with exactly n bytes. Large requests bypass the buffer so that
  // pictures are read straight into place.
  ReadResult read_exact(void* dst, size_t n);

 private:
  // Bytes read(2) delivered, 0 at end of input, -1 on error.
  ptrdiff_t read_some(void* dst, size_t n);

  static constexpr size_t kBufferSize = 64 * 1024;
  int fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace kavrin
