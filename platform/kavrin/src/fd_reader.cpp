#include "fd_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <poll.h>
#include <unistd.h>

namespace kavrin {

// The buffer comes from a C entry point: no exception may leave it, so a
// failed allocation is reported by has_buffer() instead.
FdReader::FdReader(int fd) : fd_(fd), buffer_(new (std::nothrow) uint8_t[kBufferSize]) {}

namespace {

// A descriptor left non-blocking (a pipe from a program that set it so) has
// nothing yet, which is not a failure: wait until it has.
bool wait_readable(int fd) {
  pollfd input{fd, POLLIN, 0};
  while (::poll(&input, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ptrdiff_t FdReader::read_some(void* dst, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, dst, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_readable(fd_)) continue;
    return -1;
  }
}

ReadResult FdReader::read_exact(void* dst, size_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < n) {
    if (begin_ < end_) {
      const size_t take = std::min(end_ - begin_, n - done);
      std::memcpy(out + done, buffer_.get() + begin_, take);
      begin_ += take;
      done += take;
      continue;
    }
    const size_t wanted = n - done;
    const bool direct = wanted >= kBufferSize;
    const ptrdiff_t got =
        direct ? read_some(out + done, wanted) : read_some(buffer_.get(), kBufferSize);
    if (got < 0) return ReadResult::Error;
    if (got == 0) return done == 0 ? ReadResult::EndAtStart : ReadResult::Truncated;
    if (direct) {
      done += static_cast<size_t>(got);
    } else {
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
  }
  return ReadResult::Complete;
}

}  // namespace kavrin
