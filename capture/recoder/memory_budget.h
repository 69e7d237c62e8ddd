// What the frames between the conversion side and the output may take:
// the pictures waiting for a worker and the encoded packets waiting for the
// runs before theirs share one bound on their bytes, so that large
// captures get less ahead of their workers rather than more memory. The
// pictures' number is bounded too, so that the conversion side is never
// further ahead of the workers than they can use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ralvex {

class MemoryBudget {
 public:
  // At most most_pictures out at once (at least least_pictures), and past
  // least_pictures at most budget_bytes for pictures and packets together.
  MemoryBudget(size_t budget_bytes, size_t least_pictures, size_t most_pictures);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Waits until a picture of bytes fits.
  void take_picture(size_t bytes);
  void give_back_picture(size_t bytes) noexcept;

  // Waits until a packet of bytes fits, or until exempt() holds: its run's
  // packets then go out as they come and need no room. True when the
  // packet was charged. exempt is read under the budget's lock, and
  // exemptions_changed() must follow whatever makes it true.
  bool take_packet(size_t bytes, const std::function<bool()>& exempt);
  void give_back_packets(size_t bytes) noexcept;
  void exemptions_changed();

  struct Peaks {
    size_t pictures = 0, bytes = 0;
    size_t waits_for_bytes = 0;  // picture takes that waited for the byte bound
    size_t pictures_at_first_wait = 0;  // out when the byte bound first held one back
  };
  Peaks peaks() const;

 private:
  bool picture_fits(size_t bytes) const;
  void note_peaks();

  const size_t budget_bytes_, least_pictures_, most_pictures_;
  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable given_back_;
  size_t pictures_ = 0, bytes_ = 0;
  Peaks peaks_;
};

}  // namespace ralvex
