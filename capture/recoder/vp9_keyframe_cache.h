// The keyframe of the picture the latest run began with. A fresh encoder
// codes a picture the same way every time, so a run that begins with that
// picture again (a still screen) takes these bytes, and makes an encoder
// only if something in it changes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "compressed_picture.h"

namespace ralvex {

class Vp9KeyframeCache {
 public:
  // The keyframe kept for picture, if it is the one kept.
  std::optional<std::vector<unsigned char>> find(const CompressedPicture* picture) const {
    std::lock_guard lock(mutex_);
    if (!picture || picture != picture_.get()) return std::nullopt;
    return keyframe_;
  }
  // Holds picture, so that no other picture can take its place in memory.
  void keep(std::shared_ptr<const CompressedPicture> picture, std::span<const unsigned char> keyframe) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
    keyframe_.assign(keyframe.begin(), keyframe.end());
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CompressedPicture> picture_;
  std::vector<unsigned char> keyframe_;
};

}  // namespace ralvex
