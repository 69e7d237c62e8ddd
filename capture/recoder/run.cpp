#include "run.h"

#include <algorithm>

namespace ralvex {

void Run::add(std::shared_ptr<const CompressedPicture> picture, bool same_as_previous_frame) {
  ++frame_count_;
  {
    std::lock_guard lock(mutex_);
    // A run that stopped early keeps no pictures: they would never go back.
    if (state_ == State::Stopped) return;
    ++frames_in_entries_;
    // A run's first frame is its keyframe, whatever came before it.
    if (same_as_previous_frame && !entries_.empty()) {
      ++entries_.back().repeats;
    } else {
      entries_.push_back({std::move(picture), 0, false});
    }
  }
  changed_.notify_one();
}

void Run::seal(int coded_ending) { close(State::Sealed, coded_ending); }

void Run::seal_at_stream_end() { close(State::SealedAtStreamEnd, kCodedEnding); }

void Run::abandon() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Stopped) state_ = State::Abandoned;
  }
  changed_.notify_one();
}

void Run::close(State sealed, int coded_ending) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Stopped) return;
    state_ = sealed;
    // Each of the last output frames becomes an entry of its own. The
    // worker has taken none of them: see encodable.
    std::vector<RunEntry> ending;
    for (int left = std::min(coded_ending, frames_in_entries_); left > 0; --left) {
      RunEntry& last = entries_.back();
      if (last.repeats > 0) {
        --last.repeats;
        ending.push_back({last.picture, 0, true});
      } else {
        ending.push_back(std::move(last));
        entries_.pop_back();
      }
    }
    entries_.insert(entries_.end(), std::make_move_iterator(ending.rbegin()),
                    std::make_move_iterator(ending.rend()));
  }
  changed_.notify_one();
}

bool Run::encodable(size_t i) const {
  if (state_ != State::Filling) return true;
  if (i + 1 >= entries_.size()) return false;  // more repeats may come
  const int frames_after = frames_in_entries_ - frames_taken_ - 1 - entries_[i].repeats;
  return frames_after >= kCodedEnding;
}

bool Run::take_entry(size_t i, RunEntry& entry, bool& ends_stream) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return encodable(i); });
  if (state_ == State::Abandoned || i >= entries_.size()) return false;
  ends_stream = state_ == State::SealedAtStreamEnd && i + 1 == entries_.size();
  entry = std::move(entries_[i]);
  frames_taken_ += 1 + entry.repeats;
  return true;
}

void Run::stop() {
  std::vector<RunEntry> left;
  std::lock_guard lock(mutex_);
  state_ = State::Stopped;
  left.swap(entries_);
}

}  // namespace ralvex
