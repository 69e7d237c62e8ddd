#include "ogg_muxer.h"

#include "die.h"
#include "ogg_stream_end.h"
#include "output.h"

namespace ralvex {

namespace {

// libogg fails only when it cannot allocate.
[[noreturn]] void die_muxer_memory() { die("Out of memory in the Ogg muxer"); }

}  // namespace

// Only the muxer writes to the output, so its position is counted rather
// than asked for at every page.
OggMuxer::OggMuxer(int fd, int serial) : fd_(fd), position_(unit_start(fd)) {
  if (ogg_stream_init(&stream_, serial) != 0) die_muxer_memory();
}

OggMuxer::~OggMuxer() { ogg_stream_clear(&stream_); }

void OggMuxer::add(const PacketData& packet) {
  if (packet.keyframe) flush();
  ogg_packet view = packet.view(packets_in_++);
  if (ogg_stream_packetin(&stream_, &view) != 0) die_muxer_memory();
  if (packet.keyframe) {
    flush();
    return;
  }
  ogg_page page;
  while (ogg_stream_pageout(&stream_, &page) > 0) write_page(page);
}

void OggMuxer::flush() {
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) > 0) write_page(page);
}

// A page is its header bytes, then its body bytes, in one write.
void OggMuxer::write_page(const ogg_page& page) {
  const off_t start = position_;
  iovec pieces[2] = {{page.header, static_cast<size_t>(page.header_len)},
                     {page.body, static_cast<size_t>(page.body_len)}};
  if (!write_pieces(fd_, pieces, 2)) fail_writing(start);
  if (start < 0) return;
  position_ += page.header_len + page.body_len;
  if (!ends_a_packet(page)) return;
  // Kept, since the output may be open for writing only.
  last_packet_end_page_.assign(page.header, page.header + page.header_len);
  last_packet_end_page_.insert(last_packet_end_page_.end(), page.body, page.body + page.body_len);
  last_packet_end_header_ = page.header_len;
  last_packet_end_start_ = start;
}

void OggMuxer::fail_writing(off_t failed_page_start) {
  if (failed_page_start < 0) die_writing();
  auto* bytes = last_packet_end_page_.data();
  const ogg_page last{bytes, last_packet_end_header_, bytes + last_packet_end_header_,
                      static_cast<long>(last_packet_end_page_.size()) - last_packet_end_header_};
  if (last_packet_end_start_ < 0 || !end_stream_at_page(fd_, last_packet_end_start_, last)) {
    cut_back(fd_, failed_page_start);
  }
  die_writing();
}

}  // namespace ralvex
