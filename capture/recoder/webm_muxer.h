// One VP9 track in WebM, written to the output descriptor with the
// Matroska project's element libraries. Each keyframe begins a cluster
// (and so does a frame too late for the cluster's 16-bit relative time),
// which goes out whole once the next one begins. A regular file gets Cues,
// a seek head and the segment's Duration and size at the end; any other
// output gets a segment of unknown size, so that a reader takes each
// cluster as it comes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "owned_packet.h"

namespace libmatroska {
class KaxCluster;
class KaxSegment;
class KaxTrackEntry;
}  // namespace libmatroska
namespace libebml {
class EbmlVoid;
}

namespace ralvex {

class WebmOutput;

class WebmMuxer {
 public:
  // Writes the header.
  WebmMuxer(int fd, int width, int height, int32_t rate);
  ~WebmMuxer();
  WebmMuxer(const WebmMuxer&) = delete;
  WebmMuxer& operator=(const WebmMuxer&) = delete;

  // A frame whose position is its number in the stream.
  void add(const PacketData& frame);
  // Writes the last cluster and what ends the file.
  void finish();

 private:
  void write_header(int width, int height);
  void add_frame(const PacketData& frame);
  void write_cluster();
  void write_index();

  int32_t rate_;
  std::unique_ptr<WebmOutput> output_;
  std::unique_ptr<libmatroska::KaxSegment> segment_;  // holds the header's elements
  libmatroska::KaxTrackEntry* track_ = nullptr;         // in segment_
  uint64_t segment_data_start_ = 0;
  std::unique_ptr<libebml::EbmlVoid> seek_head_space_;
  std::unique_ptr<libmatroska::KaxCluster> cluster_;  // being filled
  uint64_t cluster_start_ms_ = 0;
  bool cluster_starts_on_keyframe_ = false;
  int64_t frames_ = 0;
  struct Cue {
    uint64_t time_ms, cluster_position;  // the position from the segment's data
  };
  std::vector<Cue> cues_;
};

}  // namespace ralvex
