/*
 * Supplies one capture time per frame, in microseconds, either computed from a frame rate or read
 * one line per frame from a text file. Call next() once per frame, in frame order, and
 * check_all_used() once after the last frame to catch a file with lines left over. index_ counts
 * the times handed out; it is both the frame number for the computed time and the count quoted in
 * error messages.
 */
#include "capture_times.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace kavrinpack {

CaptureTimes::CaptureTimes(uint32_t rate_numerator, uint32_t rate_denominator)
    : numerator_(rate_numerator), denominator_(rate_denominator) {
  // A zero in either part of the rate would divide by zero or give every frame time zero in
  // next(), so it is refused here.
  if (numerator_ == 0 || denominator_ == 0) {
    throw std::runtime_error("the input has no frame rate (F tag); give capture times with -t");
  }
}

CaptureTimes::CaptureTimes(const std::string& times_path) : path_(times_path) {
  file_ = std::fopen(times_path.c_str(), "r");
  if (!file_) throw std::runtime_error("cannot open " + times_path + ": " + std::strerror(errno));
}

CaptureTimes::~CaptureTimes() {
  if (file_) std::fclose(file_);
}

bool CaptureTimes::read_line(std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (std::ferror(file_)) throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
  // A last line with no newline still counts as a line. Reaching end of file with nothing read
  // means there are no more lines.
  return c == '\n' || !line.empty();
}

uint64_t CaptureTimes::next() {
  const uint64_t i = index_++;
  if (!file_) {
    // The 128-bit product cannot overflow. For example, at 30000/1001, frame 3 is 3 * 1000000 *
    // 1001 / 30000 = 100100 microseconds, truncated toward zero.
    const unsigned __int128 us = static_cast<unsigned __int128>(i) * 1000000u * denominator_ / numerator_;
    return us > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(us);
  }
  std::string line;
  const std::string where = path_ + " line " + std::to_string(i + 1);
  if (!read_line(line)) {
    throw std::runtime_error(path_ + " has " + std::to_string(i) + " times but the input has more frames");
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // from_chars rejects a sign or leading space, and the end check rejects trailing text such as
  // "12 " or "12\r". An empty line is refused as well.
  if (line.empty() || error != std::errc{} || end != line.data() + line.size()) {
    throw std::runtime_error(where + ": not a time in microseconds: \"" + line + "\"");
  }
  return value;
}

void CaptureTimes::check_all_used() {
  if (!file_) return;
  std::string line;
  // Any further line, even an empty one, counts as a surplus time.
  if (read_line(line)) {
    throw std::runtime_error(path_ + " has more times than the input's " + std::to_string(index_) +
                             " frames");
  }
}

}  // namespace kavrinpack
