// One VP9 track in WebM, written to the output descriptor through
// libavformat's Matroska muxer. Each keyframe begins a cluster. A regular
// file gets Cues and the segment's Duration at the end; any other output
// gets the muxer's live form (sizes unknown), so that a reader gets each
// cluster as it is made.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "owned_packet.h"

struct AVFormatContext;
struct AVPacket;
struct AVIOContext;

namespace ralvex {

class WebmMuxer {
 public:
  // Writes the header. Dies when libavformat cannot start.
  WebmMuxer(int fd, int width, int height, int32_t rate);
  ~WebmMuxer();
  WebmMuxer(const WebmMuxer&) = delete;
  WebmMuxer& operator=(const WebmMuxer&) = delete;

  // A frame whose position is its number in the stream.
  void add(const PacketData& packet);
  // Ends the last cluster and writes what ends the file.
  void finish();

 private:
  static int write_callback(void* opaque, uint8_t* bytes, int size);
  static int64_t seek_callback(void* opaque, int64_t offset, int whence);
  // The muxer holds a cluster until it ends: everything written before it
  // is out.
  void end_cluster();
  [[noreturn]] void fail(const char* call, int result) const;

  int fd_;
  int32_t rate_;
  off_t position_;       // in a regular file, where the next byte goes; -1 elsewhere
  off_t cluster_start_;  // where the cluster being written begins
  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace ralvex
