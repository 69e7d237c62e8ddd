/*
 * Works on raw Ogg page bytes: ends_a_packet reads a page's lacing values, and end_stream_at_page
 * rewrites a kept page in place as the stream's last page, trimmed, flagged and re-checksummed,
 * then truncates the file after it.
 */
#include "ogg_stream_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ralvex {

namespace {

constexpr long kFixedHeader = 27;  // a page header before its lacing values
constexpr int kFlagsAt = 5, kSegmentsAt = 26;
constexpr unsigned char kEndOfStream = 0x04;

bool write_exactly(int fd, const void* data, size_t size, off_t at) {
  return ::pwrite(fd, data, size, at) == static_cast<ssize_t>(size);
}

bool rewrite_as_last(int fd, off_t page_start, const ogg_page& original) {
  // pwrite to a file opened for appending would append.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND)) return false;
  unsigned char header[kFixedHeader + 255];
  // The copy must hold the fixed header and its lacing values, of which a page has at most 255.
  if (original.header_len < kFixedHeader || original.header_len > static_cast<long>(sizeof header)) return false;
  std::memcpy(header, original.header, static_cast<size_t>(original.header_len));
  // Lacing values of 255 at the end belong to a packet that goes on.
  long kept = header[kSegmentsAt];
  while (kept > 0 && header[kFixedHeader + kept - 1] == 255) --kept;
  // Every lacing value was 255, so no packet ends here and there is nothing to keep.
  if (kept == 0) return false;
  long body_size = 0;
  // Lacing 100, 50, 255, 255 keeps two values and a body of 150 bytes; the rest of the body is the
  // unfinished packet.
  for (long i = 0; i < kept; ++i) body_size += header[kFixedHeader + i];
  header[kSegmentsAt] = static_cast<unsigned char>(kept);
  header[kFlagsAt] |= kEndOfStream;
  ogg_page page{header, kFixedHeader + kept, original.body, body_size};
  ogg_page_checksum_set(&page);
  const off_t body_start = page_start + page.header_len;
  return write_exactly(fd, page.header, static_cast<size_t>(page.header_len), page_start) &&
         write_exactly(fd, page.body, static_cast<size_t>(body_size), body_start) &&
         ::ftruncate(fd, body_start + body_size) == 0;
}

}  // namespace

bool ends_a_packet(const ogg_page& page) {
  const unsigned char* lacing = page.header + kFixedHeader;
  return std::any_of(lacing, lacing + page.header[kSegmentsAt], [](unsigned char v) { return v < 255; });
}

bool end_stream_at_page(int fd, off_t page_start, const ogg_page& page) {
  // The failed write's errno is what the caller reports, so the fcntl, pwrite and ftruncate calls
  // here must not replace it.
  const int error = errno;
  const bool mended = rewrite_as_last(fd, page_start, page);
  errno = error;
  return mended;
}

}  // namespace ralvex
