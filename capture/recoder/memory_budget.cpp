/*
 * Pictures and packets share one lock, condition variable and byte count: a picture waits on both
 * bounds, a packet only on bytes or its exemption, and each give-back wakes every waiter.
 */
#include "memory_budget.h"

#include <algorithm>

namespace ralvex {

// least becomes at least 1 and most at least least, so (b, 0, 0) allows one picture.
MemoryBudget::MemoryBudget(size_t budget_bytes, size_t least_pictures, size_t most_pictures)
    : budget_bytes_(budget_bytes),
      least_pictures_(std::max<size_t>(least_pictures, 1)),
      most_pictures_(std::max(most_pictures, least_pictures_)) {}

bool MemoryBudget::picture_fits(size_t bytes) const {
  if (pictures_ >= most_pictures_) return false;
  // Below least_pictures bytes are ignored: with least 2 and budget 100, a second 90-byte picture
  // fits while 90 bytes are out.
  return pictures_ < least_pictures_ || bytes_ + bytes <= budget_bytes_;
}

void MemoryBudget::note_peaks() {
  peaks_.pictures = std::max(peaks_.pictures, pictures_);
  peaks_.bytes = std::max(peaks_.bytes, bytes_);
}

void MemoryBudget::take_picture(size_t bytes) {
  std::unique_lock lock(mutex_);
  if (!picture_fits(bytes) && pictures_ < most_pictures_ && peaks_.waits_for_bytes++ == 0) {
    peaks_.pictures_at_first_wait = pictures_;
  }
  given_back_.wait(lock, [&] { return picture_fits(bytes); });
  ++pictures_;
  bytes_ += bytes;
  note_peaks();
}

void MemoryBudget::give_back_picture(size_t bytes) noexcept {
  {
    std::lock_guard lock(mutex_);
    --pictures_;
    bytes_ -= bytes;
  }
  given_back_.notify_all();
}

bool MemoryBudget::take_packet(size_t bytes, const std::function<bool()>& exempt) {
  std::unique_lock lock(mutex_);
  given_back_.wait(lock, [&] { return exempt() || bytes_ + bytes <= budget_bytes_; });
  if (exempt()) return false;
  bytes_ += bytes;
  note_peaks();
  return true;
}

void MemoryBudget::give_back_packets(size_t bytes) noexcept {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    bytes_ -= bytes;
  }
  given_back_.notify_all();
}

void MemoryBudget::exemptions_changed() {
  { std::lock_guard lock(mutex_); }
  given_back_.notify_all();
}

MemoryBudget::Peaks MemoryBudget::peaks() const {
  std::lock_guard lock(mutex_);
  return peaks_;
}

}  // namespace ralvex
