// Parsing the header lines of a YUV4MPEG2 stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinpack {

struct Y4mHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rate_numerator = 0;  // 0: no F tag
  uint32_t rate_denominator = 0;
};

// Parses a stream header line, without its newline. Returns an empty string
// on success, otherwise what is wrong with the line.
std::string parse_stream_header(std::string_view line, Y4mHeader& out);

// True when a frame header line (without its newline) is well formed.
bool is_frame_header(std::string_view line);

}  // namespace kavrinpack
