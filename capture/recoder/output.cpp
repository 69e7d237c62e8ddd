#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "die.h"

namespace ralvex {

namespace {

uint64_t bytes_written = 0;

[[noreturn]] void die_writing() { die("Error writing output: %s", std::strerror(errno)); }

}  // namespace

uint64_t output_bytes_written() { return bytes_written; }

void write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, p, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      die_writing();
    }
    p += done;
    size -= static_cast<size_t>(done);
    bytes_written += static_cast<uint64_t>(done);
  }
}

void GatherWriter::flush() {
  iovec* piece = pieces_;
  int left = count_;
  count_ = 0;
  while (left > 0) {
    ssize_t done = ::writev(fd_, piece, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      die_writing();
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
}

}  // namespace ralvex
