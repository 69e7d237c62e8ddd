// Packets of a logical Ogg stream: as they go into the muxer, borrowed from
// whoever made them, and as they wait, with bytes of their own (codec
// libraries reuse their packet memory).
#pragma once

#include <ogg/ogg.h>

#include <span>
#include <vector>

namespace ralvex {

struct PacketData {
  std::span<const unsigned char> bytes;
  ogg_int64_t granulepos = 0;
  bool end_of_stream = false;
  // The packet begins a page and ends one: players seek to keyframes by
  // the pages' granule positions, and look for them at page starts.
  bool own_pages = false;

  // Points into bytes: valid while they are.
  ogg_packet view(ogg_int64_t packetno) const;
};

struct OwnedPacket {
  std::vector<unsigned char> bytes;
  ogg_int64_t granulepos = 0;
  bool end_of_stream = false;
  bool own_pages = false;

  static OwnedPacket copy_of(const ogg_packet& packet);
  static OwnedPacket copy_of(const PacketData& packet);
  // Valid while this packet lives unchanged.
  PacketData data() const { return {bytes, granulepos, end_of_stream, own_pages}; }
};

}  // namespace ralvex
