// What the pictures waiting for a worker may take: their compressed bytes
// are bounded, and so is their number, so that the conversion side is never
// further ahead of the workers than they can use. The conversion side waits
// while a new picture would pass either bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ralvex {

class PictureBudget {
 public:
  // At most most_pictures out at once (at least least_pictures), and past
  // least_pictures at most budget_bytes between them.
  PictureBudget(size_t budget_bytes, size_t least_pictures, size_t most_pictures);
  PictureBudget(const PictureBudget&) = delete;
  PictureBudget& operator=(const PictureBudget&) = delete;

  // Waits until a picture of bytes fits.
  void take(size_t bytes);
  // From any thread.
  void give_back(size_t bytes) noexcept;

  struct Peaks {
    size_t pictures = 0, bytes = 0;
    size_t waits_for_bytes = 0;  // takes that waited for the byte bound
    size_t pictures_at_first_wait = 0;  // out when the byte bound first held one back
  };
  Peaks peaks() const;

 private:
  bool fits(size_t bytes) const;

  const size_t budget_bytes_, least_pictures_, most_pictures_;
  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable given_back_;
  size_t pictures_ = 0, bytes_ = 0;
  Peaks peaks_;
};

}  // namespace ralvex
