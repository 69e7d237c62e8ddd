// Encoded packets: as they go into the container, borrowed from whoever
// made them, and as they wait, with bytes of their own (codec libraries
// reuse their packet memory).
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <span>
#include <vector>

namespace ralvex {

struct PacketData {
  std::span<const unsigned char> bytes;
  // Where it lies in time: an Ogg granule position, or the number of the
  // output frame it shows.
  int64_t position = 0;
  bool end_of_stream = false;
  // Players seek to keyframes: in Ogg one begins a page and ends one, in
  // WebM it begins a cluster.
  bool keyframe = false;

  // As an Ogg packet; points into bytes: valid while they are.
  ogg_packet view(ogg_int64_t packetno) const;
};

struct OwnedPacket {
  std::vector<unsigned char> bytes;
  int64_t position = 0;
  bool end_of_stream = false;
  bool keyframe = false;

  static OwnedPacket copy_of(const ogg_packet& packet);
  static OwnedPacket copy_of(const PacketData& packet);
  // Valid while this packet lives unchanged.
  PacketData data() const { return {bytes, position, end_of_stream, keyframe}; }
};

}  // namespace ralvex
