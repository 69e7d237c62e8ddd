// A packet of a logical Ogg stream that owns its bytes: codec libraries
// reuse their packet memory, and packets wait in runs before they are muxed.
#pragma once

#include <ogg/ogg.h>

#include <vector>

namespace ralvex {

struct OwnedPacket {
  std::vector<unsigned char> bytes;
  ogg_int64_t granulepos = 0;
  bool end_of_stream = false;
  // The packet begins a page and ends one: players seek to keyframes by
  // the pages' granule positions, and look for them at page starts.
  bool own_pages = false;

  static OwnedPacket copy_of(const ogg_packet& packet);
  // Points into bytes: valid while this packet lives unchanged.
  ogg_packet view(ogg_int64_t packetno) const;
};

}  // namespace ralvex
