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
#include "owned_packet.h"

namespace ralvex {

// Output frames per run: one keyframe interval, so that each run starts on
// its own keyframe.
constexpr int kRunLength = 64;

// The stream's last output frames that are coded pictures, never repeats
// that cost nothing: players that take the last frame's duration from the
// gaps between the last coded frames then show the recording's true length.
constexpr int kCodedEnding = 3;

struct RunEntry {
  std::shared_ptr<const CompressedPicture> picture;
  // Output frames after the first that show the picture again, which cost
  // no analysis.
  int repeats = 0;
  // A repeat of the frame before, coded as a frame of its own since it is
  // among the stream's coded ending.
  bool coded_repeat = false;
};

// Hands a worker each packet of the run as it is made, in stream order.
using Deliver = std::function<void(const PacketData&)>;

// Handed to a worker when it starts filling: the worker takes each entry
// once the frames after it tell how many output frames it covers and that
// it is not among the stream's coded ending.
class Run {
 public:
  explicit Run(uint64_t first_frame) : first_frame_(first_frame) {}

  // The conversion side, while a worker may be encoding the run.
  void add(std::shared_ptr<const CompressedPicture> picture, bool same_as_previous_frame);
  // No frame comes after these in this run. Its last CODED_ENDING output
  // frames (those of the stream's coded ending that fall in this run) are
  // coded pictures.
  void seal(int coded_ending = 0);
  // The stream ends with this run: its last kCodedEnding frames are coded.
  void seal_at_stream_end();
  // The run will not be taken back: its worker stops.
  void abandon();
  bool full() const { return frame_count_ == kRunLength; }

  // On the worker: waits until entry i may be encoded and moves it out;
  // false when the run has no entry i or was abandoned. ends_stream: it is
  // the stream's last.
  bool take_entry(size_t i, RunEntry& entry, bool& ends_stream);
  // The worker is done: frames are no longer taken, and pictures not
  // encoded go back to the budget, which the conversion side may wait on.
  void stop();

  uint64_t first_frame() const { return first_frame_; }
  uint64_t number() const { return first_frame_ / kRunLength; }

 private:
  enum class State {
    Filling,           // frames may still come
    Sealed,            // no frame comes, the stream goes on
    SealedAtStreamEnd, // no frame comes, and the stream ends here
    Abandoned,         // the conversion side gave the run up
    Stopped,           // the worker is done: frames are no longer taken
  };

  void close(State sealed, int coded_ending);
  // Entry i is complete and cannot be part of the coded ending any more.
  bool encodable(size_t i) const;

  const uint64_t first_frame_;
  int frame_count_ = 0;  // the conversion side's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RunEntry> entries_;
  int frames_in_entries_ = 0;
  int frames_taken_ = 0;  // by the worker, in the entries before the next
  State state_ = State::Filling;
};

}  // namespace ralvex
