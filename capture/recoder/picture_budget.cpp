/*
 * Counts pictures and bytes under one mutex; take blocks on a condition variable until fits holds,
 * and give_back lowers both counts and wakes one waiting take.
 */
#include "picture_budget.h"

#include <algorithm>

namespace ralvex {

// least becomes at least 1 and most at least least.
PictureBudget::PictureBudget(size_t budget_bytes, size_t least_pictures, size_t most_pictures)
    : budget_bytes_(budget_bytes),
      least_pictures_(std::max<size_t>(least_pictures, 1)),
      most_pictures_(std::max(most_pictures, least_pictures_)) {}

bool PictureBudget::fits(size_t bytes) const {
  if (pictures_ >= most_pictures_) return false;
  return pictures_ < least_pictures_ || bytes_ + bytes <= budget_bytes_;
}

void PictureBudget::take(size_t bytes) {
  std::unique_lock lock(mutex_);
  // Counted only when the byte bound alone holds the take back; the first such take records how
  // many pictures were out.
  if (!fits(bytes) && pictures_ < most_pictures_ && peaks_.waits_for_bytes++ == 0) {
    peaks_.pictures_at_first_wait = pictures_;
  }
  given_back_.wait(lock, [&] { return fits(bytes); });
  ++pictures_;
  bytes_ += bytes;
  peaks_.pictures = std::max(peaks_.pictures, pictures_);
  peaks_.bytes = std::max(peaks_.bytes, bytes_);
}

void PictureBudget::give_back(size_t bytes) noexcept {
  {
    std::lock_guard lock(mutex_);
    --pictures_;
    bytes_ -= bytes;
  }
  given_back_.notify_one();
}

PictureBudget::Peaks PictureBudget::peaks() const {
  std::lock_guard lock(mutex_);
  return peaks_;
}

}  // namespace ralvex
