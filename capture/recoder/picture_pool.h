// Buffers of one size for the pictures that wait for a worker. A buffer
// given back is taken again, so a stream faults its pictures' memory in
// once however long it is; the blocks they are cut from are large and
// offered to the kernel for huge pages, because faulting in a fresh picture
// costs about as much as copying it. At most a fixed number are out at
// once: fresh memory is what a stream's first pictures cost most.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ralvex {

class PicturePool {
 public:
  // most_out is at least 1.
  PicturePool(size_t buffer_bytes, size_t most_out);
  // Every buffer must have been given back.
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // Waits while most_out buffers are out. Throws std::bad_alloc when the
  // memory for another block is not there.
  unsigned char* take();
  // From any thread.
  void give_back(unsigned char* buffer) noexcept;

 private:
  void add_block();

  const size_t stride_;  // a buffer's bytes, rounded up for alignment
  const size_t block_bytes_;
  const size_t buffers_per_block_;
  const size_t most_out_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable given_back_;
  size_t out_ = 0;
  std::vector<unsigned char*> free_;
  std::vector<void*> blocks_;  // each block_bytes_ long
};

}  // namespace ralvex
