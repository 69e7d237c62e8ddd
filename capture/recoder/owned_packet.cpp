/*
 * Converts between borrowed and owned packets: view lends PacketData bytes to libogg by pointer,
 * and copy_of makes an OwnedPacket whose vector keeps the bytes after their maker reuses its
 * memory.
 */
#include "owned_packet.h"

namespace ralvex {

ogg_packet PacketData::view(ogg_int64_t packetno) const {
  ogg_packet packet{};
  packet.packet = const_cast<unsigned char*>(bytes.data());
  packet.bytes = static_cast<long>(bytes.size());
  packet.granulepos = position;
  packet.e_o_s = end_of_stream ? 1 : 0;
  packet.packetno = packetno;
  return packet;
}

OwnedPacket OwnedPacket::copy_of(const ogg_packet& packet) {
  OwnedPacket owned;
  owned.bytes.assign(packet.packet, packet.packet + packet.bytes);
  owned.position = packet.granulepos;
  owned.end_of_stream = packet.e_o_s != 0;
  return owned;
}

OwnedPacket OwnedPacket::copy_of(const PacketData& packet) {
  return {{packet.bytes.begin(), packet.bytes.end()}, packet.position, packet.end_of_stream, packet.keyframe};
}

}  // namespace ralvex
