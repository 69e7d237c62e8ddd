// A run of output frames: at most kKeyframeInterval of them, starting with
// a keyframe, encoded by an encoder of its own. Runs do not depend on one
// another, so they can be encoded at once, and the output does not depend
// on how many are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "theora_setup.h"
#include "upright_picture.h"

namespace ralvex {

// What every run's encoder is made from; read by the workers, never changed.
struct RunSettings {
  int width = 0, height = 0;
  int32_t rate = 0;
  OwnedPacket setup_header;  // the stream's: every run's must be the same
};

struct RunEntry {
  std::shared_ptr<const UprightPicture> picture;
  // Output frames after the first that show the picture again: Theora
  // duplicate frames, which cost no analysis.
  int repeats = 0;
};

// Handed to a worker when it starts filling: the worker encodes each
// picture as soon as the next one (or the end of the run) tells how many
// output frames it covers.
class TheoraRun {
 public:
  explicit TheoraRun(uint64_t first_frame) : first_frame_(first_frame) {}

  // The conversion side, while a worker may be encoding the run.
  void add(std::shared_ptr<const UprightPicture> picture, bool same_as_previous_frame);
  // No frame comes after these. When the stream ends with this run, its
  // last frame is coded, never a duplicate, so that a decoder learns how
  // long the last picture lasts, and its packet carries the end mark.
  void seal(bool ends_stream);
  // The run will not be taken back: its worker stops.
  void abandon();
  int frame_count() const { return frame_count_; }
  bool full() const { return frame_count_ == kKeyframeInterval; }

  // On a worker, until the run is sealed: one packet per output frame, with
  // the granule positions of the whole stream. Pictures are let go as soon
  // as they are encoded.
  void encode(const RunSettings& settings);

  // The results, once encode has returned.
  const std::vector<OwnedPacket>& packets() const { return packets_; }
  const TheoraFailure& failure() const { return failure_; }
  bool setup_header_differs() const { return setup_header_differs_; }
  bool ran_out_of_memory() const { return out_of_memory_; }
  uint64_t first_frame() const { return first_frame_; }

 private:
  // Waits until entry i is complete and moves it out; false when the run
  // has no entry i or was abandoned.
  bool take_entry(size_t i, RunEntry& entry, bool& as_keyframe);
  void encode_entries(const RunSettings& settings);
  bool encode_entry(theora_state* state, RunEntry& entry, bool as_keyframe, ogg_int64_t granule_offset);

  const uint64_t first_frame_;
  int frame_count_ = 0;  // the conversion side's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RunEntry> entries_;
  bool sealed_ = false;
  bool ends_stream_ = false;
  bool abandoned_ = false;
  bool stopped_ = false;  // encode has returned

  // The worker's alone until encode returns.
  std::vector<OwnedPacket> packets_;
  TheoraFailure failure_;
  bool setup_header_differs_ = false;
  bool out_of_memory_ = false;
};

}  // namespace ralvex
