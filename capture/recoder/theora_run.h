// A run of output frames: at most kRunLength of them, starting with a
// keyframe, encoded by an encoder of its own. Runs do not depend on one
// another, so they can be encoded at once, and the output does not depend
// on how many are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "compressed_picture.h"
#include "theora_setup.h"
#include "upright_picture.h"

namespace ralvex {

// Output frames per run: one keyframe interval, so that each run starts on
// its own keyframe.
constexpr int kRunLength = kKeyframeInterval;

// The stream's last output frames that are coded pictures, never empty
// duplicates: players that take the last frame's duration from the gaps
// between the last coded frames then show the recording's true length.
constexpr int kCodedEnding = 3;

// What every run's encoder is made from; read by the workers, never changed.
struct RunSettings {
  int width = 0, height = 0;
  int32_t rate = 0;
  OwnedPacket setup_header;  // the stream's: every run's must be the same
};

struct RunEntry {
  std::shared_ptr<const CompressedPicture> picture;
  // Output frames after the first that show the picture again: Theora
  // duplicate frames, which cost no analysis.
  int repeats = 0;
  // Coded as a keyframe: a repeat in the stream's coded ending, or its
  // last frame.
  bool keyframe = false;
};

// Handed to a worker when it starts filling: the worker encodes each
// picture once the frames after it tell how many output frames it covers
// and that it is not among the stream's coded ending, and hands each
// packet on as soon as the next one shows it is not the stream's last.
class TheoraRun {
 public:
  explicit TheoraRun(uint64_t first_frame) : first_frame_(first_frame) {}

  // The conversion side, while a worker may be encoding the run.
  void add(std::shared_ptr<const CompressedPicture> picture, bool same_as_previous_frame);
  // No frame comes after these in this run. Its last CODED_ENDING output
  // frames (those of the stream's coded ending that fall in this run) are
  // coded pictures.
  void seal(int coded_ending = 0);
  // The stream ends with this run: its last kCodedEnding frames are coded
  // and the last packet carries the end mark.
  void seal_at_stream_end();
  // The run will not be taken back: its worker stops.
  void abandon();
  bool full() const { return frame_count_ == kRunLength; }

  // On a worker, until the run is sealed: one packet per output frame to
  // deliver, with the granule positions of the whole stream. Pictures are
  // let go as soon as they are encoded.
  using Deliver = std::function<void(const PacketData&)>;
  void encode(const RunSettings& settings, const Deliver& deliver);

  // The results, once encode has returned.
  const TheoraFailure& failure() const { return failure_; }
  bool setup_header_differs() const { return setup_header_differs_; }
  bool ran_out_of_memory() const { return out_of_memory_; }
  uint64_t first_frame() const { return first_frame_; }
  uint64_t number() const { return first_frame_ / kRunLength; }

 private:
  enum class State {
    Filling,           // frames may still come
    Sealed,            // no frame comes, the stream goes on
    SealedAtStreamEnd, // no frame comes, and the stream ends here
    Abandoned,         // the conversion side gave the run up
    Stopped,           // encode has returned: frames are no longer taken
  };

  void close(State sealed, int coded_ending);
  // Waits until entry i may be encoded and moves it out; false when the
  // run has no entry i or was abandoned. ends_stream: it is the stream's
  // last.
  bool take_entry(size_t i, RunEntry& entry, bool& ends_stream);
  // Entry i is complete and cannot be part of the coded ending any more.
  bool encodable(size_t i) const;
  void encode_entries(const RunSettings& settings, const Deliver& deliver);
  bool encode_entry(theora_state* state, RunEntry& entry, ogg_int64_t granule_offset, UprightPicture& upright,
                    ZSTD_DCtx* decompressor, bool ends_stream, const Deliver& deliver);

  const uint64_t first_frame_;
  int frame_count_ = 0;  // the conversion side's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RunEntry> entries_;
  int frames_in_entries_ = 0;
  int frames_taken_ = 0;  // by the worker, in the entries before the next
  State state_ = State::Filling;

  // The worker's alone until encode returns.
  TheoraFailure failure_;
  bool setup_header_differs_ = false;
  bool out_of_memory_ = false;
};

}  // namespace ralvex
