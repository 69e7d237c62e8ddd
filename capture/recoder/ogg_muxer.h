// One logical Ogg stream, written to the output descriptor page by page as
// libogg completes each page.
#pragma once

#include <ogg/ogg.h>

#include "owned_packet.h"

namespace ralvex {

class OggMuxer {
 public:
  OggMuxer(int fd, int serial);
  ~OggMuxer();
  OggMuxer(const OggMuxer&) = delete;
  OggMuxer& operator=(const OggMuxer&) = delete;

  // Puts the packet in and writes every page that is now complete; a
  // packet that starts a page has the pages before it written first.
  void add(const OwnedPacket& packet);
  // Writes the rest, the partly filled page included, so that what comes
  // next starts on a page of its own.
  void flush();

 private:
  void write_page(const ogg_page& page);

  int fd_;
  ogg_stream_state stream_;
  ogg_int64_t packets_in_ = 0;
};

}  // namespace ralvex
