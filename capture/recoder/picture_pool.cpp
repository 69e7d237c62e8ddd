#include "picture_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace ralvex {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// About this much per block: few system calls, little left unused.
constexpr size_t kBlockTarget = size_t{32} << 20;

size_t round_up(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// A mapping of bytes (a multiple of kHugePage) that starts on a huge-page
// boundary, so that the kernel can back all of it with huge pages.
void* map_aligned(size_t bytes) {
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  if (const uintptr_t tail = start + kHugePage - aligned; tail > 0)
    munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  // Only advice: without huge pages the pool works all the same.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

// Blocks of about kBlockTarget, in whole buffers and whole huge pages.
PicturePool::PicturePool(size_t buffer_bytes, size_t most_out)
    : stride_(round_up(std::max<size_t>(buffer_bytes, 1), 64)),
      block_bytes_(round_up(std::max<size_t>(kBlockTarget / stride_, 1) * stride_, kHugePage)),
      buffers_per_block_(block_bytes_ / stride_),
      most_out_(std::max<size_t>(most_out, 1)) {}

PicturePool::~PicturePool() {
  for (void* block : blocks_) munmap(block, block_bytes_);
}

unsigned char* PicturePool::take() {
  std::unique_lock lock(mutex_);
  given_back_.wait(lock, [this] { return out_ < most_out_; });
  if (free_.empty()) add_block();
  unsigned char* buffer = free_.back();
  free_.pop_back();
  ++out_;
  return buffer;
}

void PicturePool::give_back(unsigned char* buffer) noexcept {
  {
    std::lock_guard lock(mutex_);
    // Room was reserved when the buffer's block was added.
    free_.push_back(buffer);
    --out_;
  }
  given_back_.notify_one();
}

void PicturePool::add_block() {
  // Every buffer there is may come back at once.
  free_.reserve((blocks_.size() + 1) * buffers_per_block_);
  blocks_.reserve(blocks_.size() + 1);
  auto* base = static_cast<unsigned char*>(map_aligned(block_bytes_));
  blocks_.push_back(base);
  // Taken from the back: the block's first buffer goes first.
  for (size_t i = buffers_per_block_; i-- > 0;) free_.push_back(base + i * stride_);
}

}  // namespace ralvex
