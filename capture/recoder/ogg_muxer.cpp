#include "ogg_muxer.h"

#include "output.h"

namespace ralvex {

OggMuxer::OggMuxer(int fd, int serial) : fd_(fd) { ogg_stream_init(&stream_, serial); }

OggMuxer::~OggMuxer() { ogg_stream_clear(&stream_); }

void OggMuxer::add(const OwnedPacket& packet) {
  if (packet.starts_page) flush();
  ogg_packet view = packet.view(packets_in_++);
  ogg_stream_packetin(&stream_, &view);
  ogg_page page;
  while (ogg_stream_pageout(&stream_, &page) > 0) write_page(page);
}

void OggMuxer::flush() {
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) > 0) write_page(page);
}

// A page is its header bytes, then its body bytes: one unit, so that a
// failed write leaves no part of a page behind.
void OggMuxer::write_page(const ogg_page& page) {
  iovec pieces[2] = {{page.header, static_cast<size_t>(page.header_len)},
                     {page.body, static_cast<size_t>(page.body_len)}};
  write_unit(fd_, pieces, 2);
}

}  // namespace ralvex
