#include "output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "die.h"

namespace ralvex {

namespace {

uint64_t bytes_written = 0;

[[noreturn]] void die_writing() { die("Error writing output: %s", std::strerror(errno)); }

// Whether a failed write is worth trying again: an interrupted one, or one
// to a non-blocking output that is full, once it takes more.
bool worth_retrying(int fd) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd output{fd, POLLOUT, 0};
  while (::poll(&output, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Every byte of the pieces, which it consumes; false (errno set) on a
// failure that retrying cannot mend.
bool writev_all(int fd, iovec* piece, int left) {
  while (left > 0) {
    ssize_t done = ::writev(fd, piece, std::min(left, IOV_MAX));
    if (done < 0) {
      if (worth_retrying(fd)) continue;
      return false;
    }
    bytes_written += static_cast<uint64_t>(done);
    // Skip what went out whole, then trim the piece that went out in part.
    while (left > 0 && static_cast<size_t>(done) >= piece->iov_len) {
      done -= static_cast<ssize_t>(piece->iov_len);
      ++piece;
      --left;
    }
    if (left > 0) {
      piece->iov_base = static_cast<char*>(piece->iov_base) + done;
      piece->iov_len -= static_cast<size_t>(done);
    }
  }
  return true;
}

}  // namespace

uint64_t output_bytes_written() { return bytes_written; }

void write_all(int fd, const void* data, size_t size) {
  iovec piece{const_cast<void*>(data), size};
  if (!writev_all(fd, &piece, 1)) die_writing();
}

void write_unit(int fd, iovec* pieces, int count) {
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (writev_all(fd, pieces, count)) return;
  const int error = errno;
  struct stat st {};
  if (start >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, start) != 0) {
    // The cut failed too: the write's own error is still the one to report.
  }
  errno = error;
  die_writing();
}

void GatherWriter::flush() {
  const int count = count_;
  count_ = 0;
  if (!writev_all(fd_, pieces_, count)) die_writing();
}

}  // namespace ralvex
