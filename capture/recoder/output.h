// Writing the video to the output descriptor. Short writes and EINTR are
// retried, and a non-blocking output that is full (EAGAIN) is waited for;
// any other failure ends the program through die.
#pragma once

#include <sys/uio.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace ralvex {

void write_all(int fd, const void* data, size_t size);

// Writes the pieces as one unit (an Ogg page): when writing fails, a
// regular file is cut back to where the unit began, so that it ends with
// the last whole one.
void write_unit(int fd, iovec* pieces, int count);

// Bytes written to the output so far, by write_all and GatherWriter.
uint64_t output_bytes_written();

// Gathers many small pieces (a frame's rows) into few writev calls.
class GatherWriter {
 public:
  explicit GatherWriter(int fd) : fd_(fd) {}
  ~GatherWriter() = default;  // callers flush; a destructor cannot report
  GatherWriter(const GatherWriter&) = delete;
  GatherWriter& operator=(const GatherWriter&) = delete;

  void add(const void* data, size_t size) {
    if (size == 0) return;
    if (count_ == kMaxPieces) flush();
    pieces_[count_++] = iovec{const_cast<void*>(data), size};
  }
  void flush();

 private:
  static constexpr int kMaxPieces = IOV_MAX;
  int fd_;
  int count_ = 0;
  iovec pieces_[kMaxPieces];
};

}  // namespace ralvex
