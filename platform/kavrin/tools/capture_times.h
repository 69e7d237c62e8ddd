// Where each frame's capture time comes from: a times file, or the input's
// frame rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kavrinpack {

class CaptureTimes {
 public:
  // Frame i at i * 1000000 * denominator / numerator microseconds.
  CaptureTimes(uint32_t rate_numerator, uint32_t rate_denominator);
  // One unsigned decimal number of microseconds per line, a line per frame.
  explicit CaptureTimes(const std::string& times_path);
  ~CaptureTimes();
  CaptureTimes(const CaptureTimes&) = delete;
  CaptureTimes& operator=(const CaptureTimes&) = delete;

  // The time of the next frame; throws when the times file has run out or
  // holds something that is not a time.
  uint64_t next();
  // Throws when the times file holds more lines than there were frames.
  void check_all_used();

 private:
  bool read_line(std::string& line);

  uint32_t numerator_ = 0;
  uint32_t denominator_ = 0;
  uint64_t index_ = 0;
  std::string path_;
  FILE* file_ = nullptr;
};

}  // namespace kavrinpack
