// One logical Ogg stream, written to the output descriptor page by page as
// libogg completes each page.
#pragma once

#include <ogg/ogg.h>
#include <sys/types.h>

#include <vector>

#include "owned_packet.h"

namespace ralvex {

class OggMuxer {
 public:
  OggMuxer(int fd, int serial);
  ~OggMuxer();
  OggMuxer(const OggMuxer&) = delete;
  OggMuxer& operator=(const OggMuxer&) = delete;

  // Puts the packet in and writes every page that is now complete; a
  // packet on pages of its own has the pages before it written first and
  // its last page written at once.
  void add(const PacketData& packet);
  // Writes the rest, the partly filled page included, so that what comes
  // next starts on a page of its own.
  void flush();

 private:
  void write_page(const ogg_page& page);
  // A write failed: a regular file is made to end on the last page where a
  // packet ends, as a stream's end, and the run ends.
  [[noreturn]] void fail_writing(off_t failed_page_start);

  int fd_;
  ogg_stream_state stream_;
  ogg_int64_t packets_in_ = 0;
  off_t position_;  // in a regular file, where the next page goes; -1 elsewhere
  // The last page on which a packet ends, and where it begins; -1: none yet.
  std::vector<unsigned char> last_packet_end_page_;
  long last_packet_end_header_ = 0;  // its header's length
  off_t last_packet_end_start_ = -1;
};

}  // namespace ralvex
