// Writing the video to the output descriptor. Short writes and EINTR are
// retried, and a non-blocking output that is full (EAGAIN) is waited for.
// The video goes out in units (a YUV4MPEG2 frame, an Ogg page): when a
// write to a regular file fails, the file is cut back so that it ends on a
// whole one, and the run ends through die.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace ralvex {

// Every byte of the pieces, which it consumes. False, with errno set, on a
// failure that retrying cannot mend.
bool write_pieces(int fd, iovec* pieces, int count);

// "Error writing output: " and errno's text.
[[noreturn]] void die_writing();

// Where the next byte written goes in a regular file; -1 for an output that
// cannot be cut back (a pipe, a terminal, a device).
off_t unit_start(int fd);

// After a failed write: a regular file is cut back to length. errno is kept,
// as it is the write's failure that is reported.
void cut_back(int fd, off_t length);

// Writes the pieces as one unit, or cuts the file back to where it began
// and ends the run.
void write_unit(int fd, iovec* pieces, int count);

// Bytes written to the output so far, from any thread.
uint64_t output_bytes_written();

// One unit made of many small pieces (a frame's rows), gathered into few
// writev calls.
class GatherWriter {
 public:
  explicit GatherWriter(int fd) : fd_(fd), start_(unit_start(fd)) {}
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
  off_t start_;
  int count_ = 0;
  iovec pieces_[kMaxPieces];
};

}  // namespace ralvex
