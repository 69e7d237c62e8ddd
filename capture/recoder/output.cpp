#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "die.h"

namespace ralvex {

namespace {

// Written by whichever thread puts pages out, read by the status line.
std::atomic<uint64_t> bytes_written{0};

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

}  // namespace

bool write_pieces(int fd, iovec* piece, int left) {
  while (left > 0) {
    ssize_t done = ::writev(fd, piece, std::min(left, IOV_MAX));
    if (done < 0) {
      if (worth_retrying(fd)) continue;
      return false;
    }
    bytes_written.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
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

void die_writing() { die("Error writing output: %s", std::strerror(errno)); }

off_t unit_start(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // An output opened for appending writes at the end, wherever its offset.
  const int flags = ::fcntl(fd, F_GETFL);
  return ::lseek(fd, 0, flags >= 0 && (flags & O_APPEND) ? SEEK_END : SEEK_CUR);
}

void cut_back(int fd, off_t length) {
  const int error = errno;
  if (length >= 0 && ::ftruncate(fd, length) != 0) {
    // The cut failed too: the write's own error is still the one to report.
  }
  errno = error;
}

uint64_t output_bytes_written() { return bytes_written.load(std::memory_order_relaxed); }

void write_unit(int fd, iovec* pieces, int count) {
  const off_t start = unit_start(fd);
  if (write_pieces(fd, pieces, count)) return;
  cut_back(fd, start);
  die_writing();
}

void GatherWriter::flush() {
  const int count = count_;
  count_ = 0;
  if (write_pieces(fd_, pieces_, count)) return;
  cut_back(fd_, start_);
  die_writing();
}

}  // namespace ralvex
